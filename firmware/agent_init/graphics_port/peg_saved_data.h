// The saved block of an earlier boot loaded into the agent data block: the first act of the port
// step.
#pragma once
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/agent_policy.h"
#include "firmware/include/pi_pei.h"

namespace agent_init {

// With Revision ≥ 2 and the agent data block in the HOB list: merges PcieConfig.PegSavedDataIn
// into the block's PegSavedData (MergeSavedData) and marks it valid when a block was copied.
// Returns the agent data block, or null when the port step goes on without it.
//
// PegSavedDataIn is outside input: a later phase of an earlier boot kept the block somewhere.
// It is read only when all 32 bytes lie in memory the HOB list describes (the Foundation's own
// memory, a memory allocation, system memory); any other address is treated as no block at all.
AgentDataHob* LoadSavedBlock(PeiServicesPtr services, AgentPolicyPpi& policy);

}  // namespace agent_init
