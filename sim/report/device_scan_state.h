// The device scan of the integrated graphics step as the machine saw it (the "device_scan"
// hardware reporter), and the reason for the decision on the integrated device, which needs the
// policy the boot ran with: added once the records are decoded.
#pragma once
#include <nlohmann/json.hpp>

namespace sim::report {

// Adds device_scan.integrated_graphics.why from the AgentPolicyPpi record; nothing without either.
void ExplainDeviceScan(nlohmann::ordered_json& hardware, const nlohmann::ordered_json& records);

}  // namespace sim::report
