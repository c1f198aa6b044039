// What the voltage and ratio step decides per domain, from the policy and what the processor
// reported: whether a domain takes part, what it should be set to, and whether a write is due.
// The mailbox traffic around these decisions is the step's own.
#pragma once
#include "firmware/agent_init/vf_records.h"
#include "firmware/include/agent_policy.h"

namespace agent_init {

// The domains handled, in order; domain 2 is left as the processor has it.
inline constexpr UINT8 kVfDomains[] = {1, 3, 4, 5};
inline constexpr UINT8 kVfDomainWithRatio = 1;  // the only domain whose ratio and target are set

// A domain takes part when its capabilities were read with completion code 0 and it reports at
// least one of the three capability bits.
bool VfDomainTakesPart(const VfCapabilities& caps, UINT8 completionCode);

// The settings the policy asks for on `domain`. Domain 1: ratio, mode, the target of the mode and
// the offset; domains 3 to 5: only the offset, every other field 0.
VfSettings VfWantedSettings(const AgentVfConfig& policy, UINT8 domain);

// Whether `wanted` must be written over `current`. Domain 1 compares the whole record; the
// others compare only the offset (their other fields are not the policy's to set).
bool VfSettingsChanged(const VfSettings& wanted, const VfSettings& current);

}  // namespace agent_init
