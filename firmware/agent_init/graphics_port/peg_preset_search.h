// The 8 GT/s transmitter preset search: the ports and lanes it measures, the three candidate
// presets tried on every lane, the winners programmed and saved with the device's identity, so
// that a later boot with the same device reuses them without measuring.
#pragma once
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/agent_policy.h"
#include "firmware/include/pi_ppis.h"

namespace agent_init {

// hob: the agent data block, or null (nothing is then read from or saved into a block).
void SearchPresets(PeiServicesPtr services, AgentPolicyPpi* policy, const EFI_PEI_STALL_PPI* stall, AgentDataHob* hob);

}  // namespace agent_init
