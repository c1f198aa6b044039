// Filling the agent data block from the policies: everything of the block's creation after the
// HOB is allocated, and the GPIO fields the sense step copies before it reads any level. Records
// in, record out; finding the policies and creating the HOB are the module's steps.
//
// A fresh HOB holds whatever the Foundation left in it. The block is zeroed in full first, the
// bytes no step writes included, so the later phase never sees leftovers, whatever the GPIO mode.
// A sub-record the policy does not point to counts as all zero.
#pragma once
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/agent_policy.h"
#include "firmware/include/aux_policy_ppi.h"

namespace agent_init {

// The block's name and every field that comes from the policies at creation. `aux` may be null
// (not installed); so may its flags or record pointers, which then leave AuxPolicyByte 0.
void FillNewAgentDataBlock(AgentDataHob& block, const AgentPolicyPpi& policy, const AuxPolicyPpi* aux);

// The byte AuxPolicyPpi lets the block carry: its record's byte when flag bit 4 is set, else 0.
UINT8 AuxPolicyByteOf(const AuxPolicyPpi* aux);

// GpioGatedMode, HandOffByte2 and GpioMode from the policy, and, in GPIO mode 1, descriptors A to D
// packed (a descriptor the policy does not point to packs as 0: GPIO 0, active-low).
void CopyGpioConfigToBlock(AgentDataHob& block, const AgentPolicyPpi& policy);

}  // namespace agent_init
