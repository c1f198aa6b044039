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

}  // namespace sim::report
