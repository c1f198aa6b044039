// The margin measurement on the hardware: the link checks and the restoration the lane walk
// needs, the port object that runs the walk on a root port with the error counters, and the
// measurement of every port the search measures.
#pragma once
#include <cstdint>

#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/agent_init/graphics_port/peg_search_port.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/pi_ppis.h"

namespace agent_init {

// The link's speed or width differs from the expected ones.
bool LinkChanged(const PegPortRef& port, std::uint8_t speed, std::uint8_t width);

// Brings the link back to `width` lanes and `speed`: a narrower link is trained again with its
// width pinned, a slower one retrained, and a link that still will not come up is recovered by
// a slot reset. The error status of the last recovery when none of it helps.
[[nodiscard]] EFI_STATUS RestoreLink(PeiServicesPtr services, AgentPolicyPpi* policy, AgentDataHob* hob,
                                     const EFI_PEI_STALL_PPI* stall, const PegPortRef& port, std::uint8_t speed,
                                     std::uint8_t width);

// Margins, in hundredths of a step, of the lanes of every port that needs the search and did not
// fail with the preset just tried; every other lane reads -1. The status of the last port
// measured (an error when its link could not be restored), EFI_SUCCESS when none was.
[[nodiscard]] EFI_STATUS MeasureMargins(PeiServicesPtr services, AgentPolicyPpi* policy, AgentDataHob* hob,
                                        const EFI_PEI_STALL_PPI* stall, std::uint32_t base,
                                        const PegSearchPort* ports, std::uint32_t count,
                                        std::int32_t (&margins)[kPegLanes]);

}  // namespace agent_init
