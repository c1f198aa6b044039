// The link primitives of the graphics port: small operations on one root port, its lanes and its
// slot that the port step, the lane settings and the preset search share. Finding a capability,
// waiting for a link, reading a lane's full swing and forcing a device's coefficients, one preset
// field of the lane equalization registers, the slot's reset through a hub GPIO, and recovering
// a link by a pulse of that reset.
//
// Delays are Stall calls on the EFI_PEI_STALL_PPI the caller located once and passes in. A stall
// that fails (its timer is dead, or the caller found no stall service and passes null) ends the
// delays of that wait, which then ends by its poll count: every bound below holds in real time.
//
// A wait that runs out on a fault reports its status code (wait_codes::kPeg*, instance = the
// root-port function) besides returning EFI_TIMEOUT, so that the boot shows it whether or not
// the caller looks at the status.
#pragma once
#include <cstdint>

#include "firmware/agent_init/graphics_port/peg_port_entry.h"
#include "firmware/agent_init/graphics_port/peg_search_port.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/agent_policy.h"
#include "firmware/include/pi_ppis.h"

namespace agent_init {

// A port as the primitives see it: PegPortEntry and PegSearchPort both convert to it.
struct PegPortRef {
  std::uint8_t Bus, Device, Function, EndpointMaxSpeed;
};
PegPortRef PortRef(const PegPortEntry& row);
PegPortRef PortRef(const PegSearchPort& row);

// The usual graphics-port budget: 100 stalls of 1,000 us (100 ms).
inline constexpr std::uint32_t kPegWaitPolls = 100;
inline constexpr std::uint32_t kPegWaitPollUs = 1000;

// The offset of capability `id` in the list of bus:device.function, or 0 when it has none. The
// walk stops after 48 capabilities (more do not fit the 192 bytes after the header: the list
// loops), at a pointer into the header, and when the capability pointer reads 0xFF.
std::uint8_t FindCapability(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t id);

// When the function's device-enable bit in 0:0.0 + 0x54 is set (bit 3 − function): waits while
// its VC Negotiation Pending is set, at most kPegWaitPolls stalls of kPegWaitPollUs. Reports
// nothing at expiry: a visible port with its link disabled runs this wait out by design.
void WaitVcNegotiation(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, std::uint8_t bus,
                       std::uint8_t device, std::uint8_t function);

// Lane command register 0:1.0 + 0x814: the read command for `lane`, the value read back, the
// register cleared; returns the full swing (bits 11:6 of the value read).
std::uint8_t ReadFullSwing(std::uint8_t lane);
// Forces the device's coefficients on `lane` through the lane command register, then clears it.
void WriteLaneCoefficients(std::uint8_t lane, std::uint8_t pre, std::uint8_t main, std::uint8_t post);
// One 4-bit preset field of the lane equalization registers of 0:1.function (field 0: the
// root-port preset, any other: the device preset). Lanes before the function's first lane (8
// for 0:1.1, 12 for 0:1.2) and past lane 15 write nothing.
void SetLanePresetField(std::uint8_t field, std::uint8_t preset, std::uint8_t function, std::uint8_t lane);

// Negotiated width (Link Status bits 9:4) and current speed (bits 3:0) of the port.
std::uint8_t LinkWidth(const PegPortRef& port);
std::uint8_t LinkSpeed(const PegPortRef& port);

// One budget of kPegWaitPolls stalls of kPegWaitPollUs over two phases: with a device of 8 GT/s
// or more (EndpointMaxSpeed ≥ 3), Link Status 2 Equalization Complete; then the link state of
// + 0x214 reaching 7. EFI_SUCCESS with the link up; EFI_TIMEOUT when the budget ran out in either
// phase (reported as kPegEqualization or kPegLinkActive).
[[nodiscard]] EFI_STATUS WaitLinkActive(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, const PegPortRef& port);
// Retrain Link, then WaitLinkActive.
[[nodiscard]] EFI_STATUS RetrainAndWait(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, const PegPortRef& port);

// Drives hub GPIO `gpio` (0..95, banked registers at GpioBase) as an output at bit 0 of `level`.
// EFI_UNSUPPORTED on a hub outside series 1 and 2 or with GpioBase 0, EFI_INVALID_PARAMETER for
// a GPIO above 95; a refused request touches no GPIO register.
[[nodiscard]] EFI_STATUS SetHubGpio(std::uint8_t gpio, std::uint8_t level);
// The slot reset of the policy (Revision ≥ 3, PegSlotReset.Enable 1, a pin record): assert drives
// the pin to its assert level, release to the other one. EFI_UNSUPPORTED without a slot reset.
// Release returns EFI_SUCCESS whatever SetHubGpio answered.
[[nodiscard]] EFI_STATUS AssertSlotReset(const AgentPolicyPpi* policy);
[[nodiscard]] EFI_STATUS ReleaseSlotReset(const AgentPolicyPpi* policy);
// Links of 0:1.0..0:1.2 disabled, the slot held in reset for 100 us, the links enabled again
// before the reset is released. Without a slot reset the links are enabled again at once and
// AssertSlotReset's status is returned.
inline constexpr std::uint32_t kSlotResetHoldUs = 100;
[[nodiscard]] EFI_STATUS PulseSlotReset(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall,
                                        const AgentPolicyPpi* policy);
// Recovers the link of `port` by a slot-reset pulse (marking the agent data block's
// PegRecoveryFlag unless the policy forces searches), waits for Equalization Complete
// (kPegWaitPolls stalls of kPegWaitPollUs; expiry reported as kPegRecoveryEqualization and
// returned as EFI_TIMEOUT) and the virtual channel. EFI_TIMEOUT when the link then runs below
// minSpeed or minWidth; otherwise the pulse's status.
[[nodiscard]] EFI_STATUS RecoverLink(PeiServicesPtr services, AgentPolicyPpi* policy, AgentDataHob* hob,
                                     const EFI_PEI_STALL_PPI* stall, const PegPortRef& port, std::uint8_t minSpeed,
                                     std::uint8_t minWidth);

// Link Control 3 Perform Equalization on 0:1.function.
void SetPerformEqualization(std::uint8_t function);
// Link Disable set (true) or cleared on 0:1.0, 0:1.1 and 0:1.2 (16-bit read-modify-write each).
void SetLinkDisableAll(bool disable);

}  // namespace agent_init
