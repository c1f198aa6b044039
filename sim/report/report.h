// The reports of a run: one JSON document, the readable text, and the trace as JSON lines.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/session/session.h"

namespace sim::report {

std::string BootModeName(EFI_BOOT_MODE mode);
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

nlohmann::ordered_json BootJson(const session::BootOutcome& boot);
nlohmann::ordered_json RunJson(const std::vector<session::BootOutcome>& boots);
void WriteText(std::ostream& out, const std::string& boardName, const std::vector<session::BootOutcome>& boots);
// One JSON object per trace record; a collapsed poll carries "repeat" and its time span.
void WriteTraceLines(std::ostream& out, const std::vector<session::BootOutcome>& boots);
// Trace-event JSON for a trace viewer: module entries and callbacks as nested slices.
nlohmann::ordered_json Timeline(const std::vector<session::BootOutcome>& boots);

// What differs between two boots: end, boot mode, final values of written locations, PPIs.
struct Difference {
  std::string what, left, right;
};
std::vector<Difference> Diff(const session::BootOutcome& a, const session::BootOutcome& b);

}  // namespace sim::report
