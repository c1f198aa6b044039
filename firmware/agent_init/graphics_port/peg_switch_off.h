// The end of the port step: lane bundles no device uses powered down, ports without a device
// switched off and hidden (function 0 stays visible while another function of device 1 does),
// and the agent's port resources balanced over the final widths.
#pragma once
#include <cstdint>

#include "firmware/agent_init/graphics_port/peg_port_step.h"
#include "firmware/agent_init/graphics_port/peg_power_down_rules.h"

namespace agent_init {

// Bound of each wait for a disabled link to go down: 100 polls of the link state, a 1,000 us
// stall after each failed one (100 ms). A link still up then is reported (kPegLinkDisable).
// Bound of ConfigurePortLink's wait for Link Training to clear: 1,000 polls, 100 us apart
// (100 ms); a link trains in a few milliseconds. Reported as kPegLinkTraining, returned as
// EFI_TIMEOUT.
inline constexpr std::uint32_t kPegTrainingPolls = 1000;
inline constexpr std::uint32_t kPegTrainingPollUs = 100;

// Decides from the slot of the row's port (0:1.0, as the probe left the row) and the layout
// which ports to switch off, powers down the bundles an occupied port does not use, sets up its
// link, and switches the chosen ports off. Returns the flags after the function-0 rule.
SwitchOffFlags SwitchOffEmptyPorts(const PegPortContext& x, const AgentPolicyPpi& policy, const PegPortEntry& row);
[[nodiscard]] EFI_STATUS ConfigurePortLink(const PegPortContext& x, std::uint8_t bus, std::uint8_t device,
                                           std::uint8_t function);
// Sets the power-down bit of `n` bundles of `function` (from the layout's first bundle for the
// lane order of 0:1.0 + 0xD0C bit 20). Nothing, not even that read, for n = 0.
void PowerDownBundles(std::uint8_t function, LaneLayout layout, std::uint32_t n);
// Copies fields of MchBar + 0x7410, + 0x7418 and + 0x7454 by the widths of the ports left on.
void BalancePortResources(std::uint32_t mchBar, const SwitchOffFlags& flags);

}  // namespace agent_init
