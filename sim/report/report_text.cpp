/*
 * Writes each boot as indented text for a person to read: a short header, then sections in a fixed
 * order, each boot closed by a blank line. The main lists print their heading even with a count of
 * zero, while sections for less common events appear only when they have entries. JSON values
 * without a layout of their own go through FlattenRecord; lane margins and the producers' call
 * lists are printed separately. The output stream's alignment is shared state that carries over
 * from one section to the next.
 */
#include <cstdio>
#include <iomanip>
#include <map>

#include "sim/hw/printable.h"
#include "sim/report/expired_waits.h"
#include "sim/report/lane_margins.h"
#include "sim/report/report.h"

namespace sim::report {
namespace {

// Three decimals keep single nanoseconds: 1234567 ns gives "1234.567 us". The largest 64-bit value
// needs 25 bytes with the terminating zero, so the buffer holds any input.
std::string Us(std::uint64_t ns) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f us", double(ns) / 1000.0);
  return buf;
}

void Section(std::ostream& out, const std::string& title, std::size_t count) {
  out << "\n  " << title << " (" << count << ")\n";
}

// Records print as "name = value" lines, nested objects and arrays by their dotted paths.
void FlattenRecord(std::ostream& out, const nlohmann::ordered_json& j, const std::string& path) {
  // Recursion extends the path until it reaches a plain value: {"a":{"b":[5]}} prints the path
  // a.b[0] and the value 5. An empty object or array prints nothing.
  if (j.is_object()) {
    // The empty path marks the top level, where a key gets no leading dot.
    for (auto it = j.begin(); it != j.end(); ++it) FlattenRecord(out, it.value(), path.empty() ? it.key() : path + "." + it.key());
  } else if (j.is_array()) {
    for (std::size_t i = 0; i < j.size(); ++i) FlattenRecord(out, j[i], path + "[" + std::to_string(i) + "]");
  } else {
    // The path is padded to 48 columns and a longer one is not cut. Strings print without quotes;
    // numbers, booleans and null print as JSON.
    out << "    " << std::left << std::setw(48) << path << " " << (j.is_string() ? j.get<std::string>() : j.dump()) << "\n";
  }
}

}  // namespace

void WriteText(std::ostream& out, const std::string& boardName, const std::vector<session::BootOutcome>& boots) {
  for (const auto& b : boots) {
    // Times within the boot print relative to its start, so boots can be compared side by side.
    const auto rel = [&](std::uint64_t ns) { return Us(ns - b.startNs); };
    out << "Boot " << b.index << " of " << boots.size() << " on board \"" << hw::Printable(boardName) << "\"\n";
    out << "  end:          " << hw::EndReasonName(b.end) << " (" << b.endDetail << ")\n";
    out << "  boot mode:    " << hw::Hex(b.bootMode, 1) << " (" << BootModeName(b.bootMode) << ")\n";
    out << "  virtual time: " << Us(b.endNs - b.startNs) << "\n";
    out << "  accesses:     " << b.reads << " reads, " << b.writes << " writes";
    // The counts below print only when nonzero, and the line stays open until the newline that
    // starts "pool used".
    if (b.unclaimed) out << ", " << b.unclaimed << " unclaimed (nothing decodes them: see the trace)";
    if (b.deviceErrors) out << ", " << b.deviceErrors << " device errors (the device failed the access)";
    if (b.forcedAllOnes) out << ", " << b.forcedAllOnes << " reads answered all ones by a board fault";
    out << "\n  pool used:    " << b.poolUsed << " bytes\n";

    Section(out, "modules", b.dispatched.size());
    for (const auto& d : b.dispatched) {
      // std::left stays set on the stream while setw lasts for one field, so the columns of later
      // sections take their alignment from here.
      out << "    " << std::left << std::setw(20) << d.name;
      // Tested first, because the status and times matter only for a module that ran. One that ran
      // without returning shows times but no status.
      if (!d.ran) out << "not dispatched (dependencies never installed)\n";
      else if (!d.returned) out << "did not return: the boot ended in it  " << rel(d.startNs) << " .. " << rel(d.endNs) << "\n";
      else out << "status " << hw::Hex(d.status, 4) << "  " << rel(d.startNs) << " .. " << rel(d.endNs) << "\n";
    }
    if (b.dispatched.empty()) out << "    (none in this build)\n";

    Section(out, "status codes", b.statusCodes.size());
    for (const auto& s : b.statusCodes) {
      out << "    " << std::setw(14) << rel(s.atNs) << "  type " << hw::Hex(s.type, 4) << "  value " << hw::Hex(s.value, 4)
          << "  by " << s.by;
      // Marks the code in its place in time; the section below sums up the same waits.
      if (const auto wait = ExpiredWaitName(s.type, s.value)) out << "  ERROR: wait ran out: " << *wait << ", instance " << s.instance;
      out << "\n";
    }
    const auto expired = ExpiredWaits(b.statusCodes);
    // Each entry carries a count and the first time, so a wait that ran out repeatedly takes one
    // line here.
    if (!expired.empty()) {
      Section(out, "ERROR: waits that ran out", expired.size());
      for (const auto& e : expired)
        out << "    ERROR  " << e.name << "  value " << hw::Hex(e.value, 4) << "  instance " << e.instance << "  "
            << e.count << (e.count == 1 ? " time" : " times") << ", first at " << rel(e.firstNs) << "  by " << e.by << "\n";
    }
    Section(out, "post codes", b.postCodes.size());
    for (const auto& p : b.postCodes) out << "    " << std::setw(14) << rel(p.atNs) << "  " << hw::Hex(p.value, 1) << "\n";
    // Printed only when the boot set its mode; the mode it ended with is in the header either way.
    if (!b.bootModeChanges.empty()) {
      Section(out, "boot mode set", b.bootModeChanges.size());
      for (const auto& c : b.bootModeChanges)
        out << "    " << std::setw(14) << rel(c.atNs) << "  " << hw::Hex(c.mode, 1) << " (" << BootModeName(c.mode) << ") by " << c.by << "\n";
    }

    Section(out, "PPIs installed", b.ppis.size());
    for (const auto& p : b.ppis)
      out << "    " << std::setw(14) << rel(p.atNs) << "  " << std::setw(40) << p.name << " by " << p.by << "\n";

    Section(out, "HOBs", b.hobs.size());
    for (const auto& h : b.hobs) {
      out << "    " << std::setw(40) << h.name << " " << h.bytes.size() << " bytes\n";
      // The two leading spaces indent the fields below the HOB's own line, and the name becomes
      // the first part of each path.
      if (!h.decoded.is_null()) FlattenRecord(out, h.decoded, "  " + h.name);
    }

    if (!b.records.empty()) {
      out << "\n  records\n";
      FlattenRecord(out, b.records, "");
    }
    if (!b.hardware.empty()) {
      // The lanes have a table of their own below; everything else prints as a record.
      nlohmann::ordered_json rest = b.hardware;
      // Works on a copy because the boot is const; erasing a key that is not there does nothing.
      rest.erase("graphics_lanes");
      if (!rest.empty()) {
        out << "\n  hardware\n";
        FlattenRecord(out, rest, "");
      }
      // Looks in the original, since the key is gone from the copy.
      if (b.hardware.contains("graphics_lanes")) WriteLaneMarginsText(out, b.hardware["graphics_lanes"]);
    }
    if (!b.producers.empty()) {
      // The contains test must come first: operator[] on a const JSON object requires the key to
      // exist. The same holds for the three lists below.
      if (b.producers.contains("variable_reads") && !b.producers["variable_reads"].empty()) {
        Section(out, "variable reads", b.producers["variable_reads"].size());
        for (const auto& r : b.producers["variable_reads"])
          out << "    \"" << r["name"].get<std::string>() << "\" asked " << r["asked"] << " got " << r["returned"] << " bytes, status "
              << r["status"].get<std::string>() << ", by " << r["by"].get<std::string>() << "\n";
      }
      if (b.producers.contains("change_guard_calls") && !b.producers["change_guard_calls"].empty()) {
        Section(out, "change-guard calls", b.producers["change_guard_calls"].size());
        // The argument is shown for member 0 only; for other members just the number and the
        // caller are printed.
        for (const auto& c : b.producers["change_guard_calls"])
          out << "    member " << c["member"] << (c["member"] == 0 ? " (" + c["argument"].dump() + ")" : std::string())
              << " by " << c["by"].get<std::string>() << "\n";
      }
      if (b.producers.contains("hub_reset_calls") && !b.producers["hub_reset_calls"].empty()) {
        Section(out, "hub reset calls", b.producers["hub_reset_calls"].size());
        for (const auto& c : b.producers["hub_reset_calls"])
          out << "    type " << c["type"] << " (" << c["kind"].get<std::string>() << ") by " << c["by"].get<std::string>() << "\n";
      }
      if (b.producers.contains("init_usb_calls") && !b.producers["init_usb_calls"].empty()) {
        Section(out, "InitUsb calls at the end of PEI", b.producers["init_usb_calls"].size());
        for (const auto& c : b.producers["init_usb_calls"]) out << "    status " << c["status"].get<std::string>() << "\n";
      }
    }

    Section(out, "locations written, final values", b.written.size());
    // One line per location with its last value; earlier values are in the trace, and the write
    // count appears only above one.
    for (const auto& w : b.written) {
      out << "    " << std::setw(28) << hw::FormatLocation(w.loc) << " "
          << (w.finalValue ? hw::Hex(*w.finalValue, w.loc.width) : std::string("(unclaimed)"));
      if (w.writes > 1) out << "  (" << w.writes << " writes)";
      out << "\n";
    }
    out << "\n";
  }
}

}  // namespace sim::report
