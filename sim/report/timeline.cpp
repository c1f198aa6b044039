#include <map>

#include "sim/report/report.h"

namespace sim::report {

using nlohmann::ordered_json;

// Trace-event JSON ("X" complete events, "i" instants) that trace viewers open directly: one row
// per boot, module entries and callbacks as nested slices, polls as slices inside them, post
// codes and status codes as instants.
ordered_json Timeline(const std::vector<session::BootOutcome>& boots) {
  ordered_json events = ordered_json::array();
  auto us = [](std::uint64_t ns) { return double(ns) / 1000.0; };
  for (const auto& b : boots) {
    const int pid = b.index;
    events.push_back({{"name", "process_name"}, {"ph", "M"}, {"pid", pid}, {"args", {{"name", "boot " + std::to_string(b.index)}}}});
    for (const auto& s : b.spans)
      events.push_back({{"name", s.actor}, {"cat", "module"}, {"ph", "X"}, {"pid", pid}, {"tid", 1},
                        {"ts", us(s.startNs - b.startNs)}, {"dur", us(s.endNs - s.startNs)}});
    for (const auto& r : b.trace) {
      if (r.repeat < 2 || r.lastTimeNs - r.timeNs < 10'000) continue;  // only polls worth seeing
      events.push_back({{"name", "poll " + hw::FormatLocation(r.Loc())}, {"cat", "poll"}, {"ph", "X"}, {"pid", pid}, {"tid", 1},
                        {"ts", us(r.timeNs - b.startNs)}, {"dur", us(r.lastTimeNs - r.timeNs)},
                        {"args", {{"reads", r.repeat}, {"first", hw::Hex(r.firstValue, r.width)}, {"last", hw::Hex(r.value, r.width)}}}});
    }
    for (const auto& p : b.postCodes)
      events.push_back({{"name", "post " + hw::Hex(p.value, 1)}, {"ph", "i"}, {"s", "p"}, {"pid", pid}, {"tid", 1}, {"ts", us(p.atNs - b.startNs)}});
    for (const auto& s : b.statusCodes)
      events.push_back({{"name", "status " + hw::Hex(s.value, 4)}, {"ph", "i"}, {"s", "p"}, {"pid", pid}, {"tid", 1}, {"ts", us(s.atNs - b.startNs)}});
    events.push_back({{"name", std::string("end: ") + hw::EndReasonName(b.end)}, {"ph", "i"}, {"s", "p"}, {"pid", pid}, {"tid", 1},
                      {"ts", us(b.endNs - b.startNs)}});
  }
  return {{"traceEvents", events}, {"displayTimeUnit", "ns"}};
}

}  // namespace sim::report
