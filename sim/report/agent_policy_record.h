// The agent policy as it stands at the end of PEI (the module's write-backs included), by dotted
// field names ("PcieConfig.PegEndpointPreset[3]", "GpioConfig.GpioD.Number"), every sub-record
// followed through its pointer; and the agent data block decoded field by field. A pointer that
// does not lead into a pool allocation of its record's size is named as such, not followed.
#pragma once
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/foundation/foundation.h"

namespace sim::report {

// Fills `out` from the installed AgentPolicyPpi; leaves it null when there is none.
void DecodeAgentPolicy(const foundation::Foundation& f, nlohmann::ordered_json& out);
// The agent data block from its bytes (header included).
nlohmann::ordered_json DecodeAgentDataHob(const std::vector<std::uint8_t>& bytes);

}  // namespace sim::report
