// The voltage and ratio step of the agent module: brings the processor's per-domain maximum
// ratio and voltage settings in line with the policy's VfConfig through the MSR 0x150 mailbox,
// writing a domain only when what it holds differs, each write announced to the change guard.
#pragma once
#include <cstdint>

#include "firmware/include/agent_policy.h"
#include "firmware/include/pi_pei.h"

namespace agent_init {

// Error status codes of this step, reported through ReportStatusCode with the domain as the
// instance, so that what the returned status (which the entry ignores) says also shows in the
// boot's status codes. Type: an error, minor (the boot goes on with the domain as it was).
// Values: computing unit, chipset subclass, operations from 0x8140 (the board module's progress
// codes use 0x8000 and 0x8002 of the subclass).
inline constexpr EFI_STATUS_CODE_TYPE kVfErrorType = EFI_ERROR_CODE | 0x40000000u;
inline constexpr EFI_STATUS_CODE_VALUE kVfMailboxBusy = 0x00068140;       // a wait on the mailbox ran out
inline constexpr EFI_STATUS_CODE_VALUE kVfReadingsDisagree = 0x00068141;  // the answer's two readings differ
inline constexpr EFI_STATUS_CODE_VALUE kVfWriteWithheld = 0x00068142;     // no change guard to warn: not written
inline constexpr EFI_STATUS_CODE_VALUE kVfWriteRefused = 0x00068143;      // the write's completion code was not 0

// VfEnable 0: nothing, no mailbox access. Otherwise for domains 1, 3, 4 and 5 in that order: the
// capabilities (a domain with completion code not 0 or none of the three capability bits is left
// alone), the current settings (a failed read leaves the domain alone), and when the policy's
// settings differ, the change guard's member 0 with 60 and then the write.
//
// Returns the status of the last mailbox operation, except that a write withheld for want of the
// change guard gives EFI_NOT_FOUND and a write the processor refused (completion code not 0)
// EFI_DEVICE_ERROR. A null policy or VfConfig gives EFI_INVALID_PARAMETER without any access.
[[nodiscard]] EFI_STATUS ApplyVfSettings(PeiServicesPtr services, AgentPolicyPpi* policy);

}  // namespace agent_init
