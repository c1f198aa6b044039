/*
 * Prints the lane-margin JSON as indented text: a summary line with the search time, a column
 * header, one row per lane, then whichever optional counters are present. It works from the JSON
 * alone, and two local helpers turn each value into text, so absent or non-numeric fields still
 * print something.
 */
#include <cstdio>
#include <string>

#include "sim/report/lane_margins.h"

namespace sim::report {
namespace {

// Numbers become signed, two-decimal and at least seven wide, so 1.5 gives "+1.50" after two
// spaces. Strings pass through unpadded and null prints as "null".
std::string Fixed(const nlohmann::ordered_json& v) {
  if (!v.is_number()) return v.is_string() ? v.get<std::string>() : v.dump();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+7.2f", v.get<double>());
  return buf;
}

// Strings are taken raw because dump() would put quotes around them.
std::string Text(const nlohmann::ordered_json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

void WriteLaneMarginsText(std::ostream& out, const nlohmann::ordered_json& j) {
  out << "\n  graphics-port lanes: " << Text(j.value("summary", nlohmann::ordered_json("")));
  // A number prints as milliseconds and a string as it stands; null, also the default for a
  // missing key, leaves the search time out.
  const auto& ms = j.value("search_virtual_ms", nlohmann::ordered_json(nullptr));
  if (ms.is_number()) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f", ms.get<double>());
    out << ", search " << buf << " ms virtual (" << Text(j.value("search_span", nlohmann::ordered_json(""))) << ")";
  } else if (ms.is_string()) {
    out << ", search " << ms.get<std::string>();
  }
  out << "\n    lane port   true margin (steps) at 7, 3, 5   best  programmed (true margin)  right  calibrated 0x31..0x36\n";
  const nlohmann::ordered_json lanes = j.value("per_lane", nlohmann::ordered_json::array());
  for (const auto& l : lanes) {
    char head[32];
    std::snprintf(head, sizeof head, "    %4u %-6s", l.value("lane", 0u), Text(l.value("port", nlohmann::ordered_json(""))).c_str());
    out << head;
    for (const char* p : {"7", "3", "5"}) out << " " << Fixed(l["true_margin_steps"].value(p, nlohmann::ordered_json(nullptr)));
    char tail[96];
    std::snprintf(tail, sizeof tail, "      %4s  %-4s (%s)      %-5s", Text(l.value("best_preset", nlohmann::ordered_json(""))).c_str(),
                  Text(l.value("programmed_preset", nlohmann::ordered_json(""))).c_str(),
                  Fixed(l.value("programmed_margin_steps", nlohmann::ordered_json(nullptr))).c_str(),
                  l.value("right", false) ? "yes" : "NO");
    out << tail;
    // Needs a named copy: items() only refers to its object, so a temporary would be gone before
    // the loop ran.
    const nlohmann::ordered_json calibrated = l.value("calibrated", nlohmann::ordered_json::object());
    // Columns follow the object's insertion order, so the keys must be stored in the header's
    // order. "0x1a" prints as "1a", and text without the prefix as "--".
    for (const auto& [k, v] : calibrated.items()) {
      const std::string s = Text(v);
      out << " " << (s.rfind("0x", 0) == 0 ? s.substr(2) : std::string("--"));
    }
    out << "\n";
  }
  for (const char* key : {"offset_codes_not_in_table", "parameter_reads_without_one_lane", "links_dropped_by_offsets"})
    if (j.contains(key)) out << "    " << key << ": " << Text(j[key]) << "\n";
}

}  // namespace sim::report
