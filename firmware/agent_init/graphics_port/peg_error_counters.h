// The system agent's link error counters (the hidden function 0:7.0 and its three counter blocks,
// one per graphics-port function) and the receiver margin offset of a lane: what the margin
// measurement counts errors with and what it shifts.
#pragma once
#include <cstdint>

#include "firmware/include/agent_policy.h"
#include "firmware/include/pi_pei.h"
#include "firmware/include/pi_ppis.h"

namespace agent_init {

// Routes the ports' link errors to the counters, shows 0:7.0 with its window at 0xFED85000,
// resets and arms the three blocks. Returns the window base. The MchBar and auxiliary-block
// routing is skipped when the policy has no platform record (there is no base to write at).
std::uint32_t StartErrorCounters(PeiServicesPtr services, const AgentPolicyPpi* policy, const EFI_PEI_STALL_PPI* stall);
// Resets the blocks, hides 0:7.0 again and takes the routing back to 0.
void StopErrorCounters(const AgentPolicyPpi* policy, std::uint32_t base);
// The count of the block of port function `function` (0..2).
std::uint32_t ReadErrorCounter(std::uint32_t base, std::uint8_t function);
// Dwells PegSearchDwellTime µs and returns the errors counted since `start` (unsigned 32-bit
// difference, so a counter that wrapped still gives the errors of the dwell).
std::uint32_t ErrorsDuring(PeiServicesPtr services, const AgentPolicyPpi* policy, const EFI_PEI_STALL_PPI* stall,
                           std::uint32_t base, std::uint8_t function, std::uint32_t start);

// Sets the margin offset of the `count` lanes to `step` (0: no offset; 1..24 from the offset
// table). EFI_INVALID_PARAMETER, and nothing written, for any other step. Lanes past the
// sixteenth are left out.
[[nodiscard]] EFI_STATUS SetMarginOffset(const std::uint8_t* lanes, std::uint32_t count, std::uint32_t step);

}  // namespace agent_init
