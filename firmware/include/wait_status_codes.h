// Status codes of the bounded waits. A wait whose bound runs out reports one through the PEI
// services' ReportStatusCode, with type kWaitExpiredType and the wait's value below; the instance
// says which of several identical waits it was (0 where there is only one). The boot goes on as
// each wait's comment says, so the code is the one trace a later phase or a debugger sees.
// docs/waits.md holds the same table with the bounds; sim/report decodes the values by name.
#pragma once
#include "firmware/include/pi_base.h"

namespace wait_codes {

// An error, minor: the step went on without what it waited for.
inline constexpr EFI_STATUS_CODE_TYPE kErrorMinor = 0x40000000;
inline constexpr EFI_STATUS_CODE_TYPE kWaitExpiredType = EFI_ERROR_CODE | kErrorMinor;

// Computing unit, chipset subclass, our own operations from 0x8100 (progress codes of the board
// module use 0x8000 and 0x8002 of the same subclass).
inline constexpr EFI_STATUS_CODE_VALUE kRtcUpdate = 0x00068101;          // BoardEarly: RTC update in progress
inline constexpr EFI_STATUS_CODE_VALUE kSidebandMailbox = 0x00068102;    // HubBringup: sideband mailbox busy
inline constexpr EFI_STATUS_CODE_VALUE kMgmtReady = 0x00068103;          // HubBringup: management controller ready
inline constexpr EFI_STATUS_CODE_VALUE kDmiChannel = 0x00068104;         // HubBringup: DMI channel negotiation (instance: channel)
inline constexpr EFI_STATUS_CODE_VALUE kEhciReset = 0x00068105;          // HubBringup: EHCI controller reset (instance: controller)
inline constexpr EFI_STATUS_CODE_VALUE kXhciPortSettle = 0x00068106;     // HubBringup: xHCI port resets settling
inline constexpr EFI_STATUS_CODE_VALUE kXhciHalt = 0x00068107;           // HubBringup: xHCI controller halting
// AgentBringup's integrated graphics step, 0x00068A20 to 0x00068A2F.
inline constexpr EFI_STATUS_CODE_VALUE kIgdPowerDown = 0x00068A20;       // AgentBringup: integrated device power-down (+ 0x130040 bit 30)
inline constexpr EFI_STATUS_CODE_VALUE kIgdAgentPowerDown = 0x00068A21;  // AgentBringup: agent side of it (MchBar + 0x5F0C bit 9)

// AgentBringup, graphics port (0x8B10..0x8B1F); the instance is the root-port function, or a mask
// of functions where it says so.
inline constexpr EFI_STATUS_CODE_VALUE kPegEqualization = 0x00068B10;          // link wait: Equalization Complete
inline constexpr EFI_STATUS_CODE_VALUE kPegLinkActive = 0x00068B11;            // link wait: link state up
inline constexpr EFI_STATUS_CODE_VALUE kPegRecoveryEqualization = 0x00068B12;  // slot-reset recovery: Equalization Complete
inline constexpr EFI_STATUS_CODE_VALUE kPegLinkTraining = 0x00068B13;          // port link set-up: Link Training clears
inline constexpr EFI_STATUS_CODE_VALUE kPegLinkDisable = 0x00068B14;           // switch-off: the link goes down
inline constexpr EFI_STATUS_CODE_VALUE kPegTrustedPortsUp = 0x00068B15;        // resume: trusted ports up (instance: mask)
// AgentBringup, the graphics port's preset search, calibration and margins: 0x00068B20..0x00068B2F.
inline constexpr EFI_STATUS_CODE_VALUE kPegSearchEqualization = 0x00068B20;  // equalization after the search's early slot reset (instance: port function)

}  // namespace wait_codes
