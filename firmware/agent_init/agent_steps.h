// The steps of the agent module's entry, in the order the entry runs them, and the routines the
// steps share. Every step takes the services pointer and the policy (steps that need no services
// ignore it) and returns a status the entry does not examine: a failed step never stops the steps
// after it. The policy is not const: later steps write results back into it for later phases.
//
// A step handed a policy whose sub-record it needs is null does nothing to the hardware and
// returns EFI_INVALID_PARAMETER; what each step does without a sub-record it can do without is
// said at the step.
#pragma once
#include <cstdint>

#include "firmware/include/agent_policy.h"
#include "firmware/include/pi_pei.h"
#include "firmware/include/pi_ppis.h"

namespace agent_init {

using AgentStep = EFI_STATUS (*)(PeiServicesPtr services, AgentPolicyPpi* policy);

// Step 4: the five base-address pairs (EpBar, MchBar, DmiBar at 0:0.0; the auxiliary bases at
// MchBar + 0x5420 and, on CpuFamily40660 only, + 0x5408), low halves base | 1, high halves 0.
// Needs PlatformData.
[[nodiscard]] EFI_STATUS ProgramAgentBars(PeiServicesPtr services, AgentPolicyPpi* policy);
// Step 5: creates the agent data block and fills the fields that come from the policies and
// AuxPolicyPpi. EFI_OUT_OF_RESOURCES when the HOB cannot be made; every later user of the block
// then goes on without it.
[[nodiscard]] EFI_STATUS CreateAgentDataHob(PeiServicesPtr services, AgentPolicyPpi* policy);
// Step 6: the class- and stepping-dependent fixed settings (MchBar + 0x5434, or DmiBar + 0x71C
// and + 0x720). Needs PlatformData.
[[nodiscard]] EFI_STATUS ProgramClassRegisters(PeiServicesPtr services, AgentPolicyPpi* policy);
// Step 7, on CpuFamily306C0 and CpuFamily40660: lane settings, fixed settings and the DMI link
// speed raise with the hub.
[[nodiscard]] EFI_STATUS ConfigureDmiLinkSpeed(PeiServicesPtr services, AgentPolicyPpi* policy);
// Step 8: copies the GPIO descriptors into the block, senses descriptor D and sets the integrated
// device's subsystem bits from it.
[[nodiscard]] EFI_STATUS SenseGraphicsGpio(PeiServicesPtr services, AgentPolicyPpi* policy);
// Step 9, on CpuFamily306C0 and CpuFamily40660: the graphics-port sequence.
[[nodiscard]] EFI_STATUS InitGraphicsPort(PeiServicesPtr services, AgentPolicyPpi* policy);
// Step 10: the integrated graphics device and the address space below 4 GB.
[[nodiscard]] EFI_STATUS InitIntegratedGraphics(PeiServicesPtr services, AgentPolicyPpi* policy);
// Step 11: processor voltage and ratio settings through the MSR mailbox.
[[nodiscard]] EFI_STATUS ApplyVfSettings(PeiServicesPtr services, AgentPolicyPpi* policy);
// Step 12: the DMI traffic-class layout agreed with the hub. EFI_SUCCESS as the entry expects.
[[nodiscard]] EFI_STATUS ConfigureDmiTcVc(PeiServicesPtr services, AgentPolicyPpi* policy);
// Step 13: sets MchBar + 0x5F00 bit 0. Needs PlatformData.
[[nodiscard]] EFI_STATUS FinishAgentInit(PeiServicesPtr services, AgentPolicyPpi* policy);

// 1 when the GPIO of the packed descriptor (number in bits 6:0, active-high in bit 7) is at its
// active level, read from the hub's GPIO I/O block at gpioBase in the layout of processorClass.
[[nodiscard]] std::uint8_t GpioIsActive(PeiServicesPtr services, std::uint32_t processorClass, std::uint16_t gpioBase,
                                        std::uint8_t packed);

// Waits until the 32-bit register at base + offset, ANDed with mask, equals value: at once when it
// does already, else up to 3000 readings, each followed by a 1000 µs stall through `stall`,
// ending after the stall that follows the first matching reading (about 3 s in all). EFI_TIMEOUT
// when none matched; a null or failing stall ends the stalls and the readings run out by count.
[[nodiscard]] EFI_STATUS PollBits(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, std::uint32_t base,
                                  std::uint32_t offset, std::uint32_t mask, std::uint32_t value);

}  // namespace agent_init
