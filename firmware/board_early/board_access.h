// How the board module reaches the hardware. It runs before anything has set up the hub, so it
// cannot trust the memory-mapped configuration window for ordinary registers: the first 256 bytes
// of every function go through the 0xCF8/0xCFC ports, only extended registers through the window
// at its fixed base. Also the fixed window addresses the module opens, and CMOS access.
#pragma once
#include <cstdint>

#include "firmware/include/pi_base.h"
#include "firmware/platform/hub_identity.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/register_access.h"

namespace board_early {

using Cfg = pci::PortThenFixedWindow;
using Io = reg::Io;
using Mem = reg::Mem;

constexpr UINT32 CfgAt(UINT32 bus, UINT32 device, UINT32 function, UINT32 reg) {
  return pci::Offset(bus, device, function, reg);
}
constexpr UINT32 Lpc(UINT32 reg) { return CfgAt(0, 31, 0, reg); }

// The hub windows at the fixed places this module opens them; the hub policy repeats them.
inline constexpr UINT32 kRcba = 0xFED1C000;
inline constexpr UINT16 kPmBase = 0x1800;
inline constexpr UINT16 kGpioBase = 0x1C00;
inline constexpr UINT32 kMeWindow0 = 0xFEDB0000;
inline constexpr UINT32 kMeWindow1 = 0xFEDC0000;

// ACPI registers at the fixed PmBase.
inline constexpr UINT16 kPm1Status = kPmBase + 0x00;
inline constexpr UINT16 kPm1Enable = kPmBase + 0x02;
inline constexpr UINT16 kPm1Control = kPmBase + 0x04;
inline constexpr UINT16 kPmTimer = kPmBase + 0x08;
inline constexpr UINT16 kSmiEnable = kPmBase + 0x30;
inline constexpr UINT16 kSmiStatus = kPmBase + 0x34;

inline constexpr UINT16 kPm1StatusRtcWake = 1u << 10;
inline constexpr UINT16 kPm1StatusPowerButtonOverride = 1u << 11;
inline constexpr UINT16 kPm1StatusWake = 1u << 15;
inline constexpr UINT32 kPm1SleepTypeMask = 0x1C00;  // bits 12:10
inline constexpr UINT32 kPm1SleepTypeS3 = 0x1400;
inline constexpr UINT32 kPm1SleepTypeS4 = 0x1800;

// LPC bridge registers the module uses.
inline constexpr UINT32 kLpcDeviceVendor = Lpc(0x00);
inline constexpr UINT32 kLpcGenPmCon2 = Lpc(0xA2);
inline constexpr UINT32 kLpcGenPmCon3 = Lpc(0xA4);
inline constexpr UINT16 kGenPmCon3PowerFailure = 1u << 1;
inline constexpr UINT16 kGenPmCon3RtcPowerLost = 1u << 2;

// Per-series port counts.
struct HubCounts {
  UINT8 rootPorts;
  UINT8 usb2Ports;
  UINT8 usb3Ports;
};
constexpr HubCounts HubCountsOf(UINT8 series) {
  return series == fwlib::HubSeries8C   ? HubCounts{8, 14, 6}
         : series == fwlib::HubSeries9C ? HubCounts{6, 8, 4}
                                        : HubCounts{0, 0, 0};
}

inline UINT8 Series() { return fwlib::HubSeries<Cfg>(); }

// Indexed register pairs: the register number goes to the index port, the data to or from the
// port after it.
inline UINT8 IndexedRead8(UINT16 indexPort, UINT8 reg) {
  Io::Write8(indexPort, reg);
  return Io::Read8(static_cast<UINT16>(indexPort + 1));
}
inline void IndexedWrite8(UINT16 indexPort, UINT8 reg, UINT8 value) {
  Io::Write8(indexPort, reg);
  Io::Write8(static_cast<UINT16>(indexPort + 1), value);
}

// CMOS / RTC through ports 0x70/0x71. Bit 7 of the index keeps NMI masked while we touch it:
// an NMI handler that reads CMOS in between would move the index under us.
inline constexpr UINT16 kCmosIndexPort = 0x70;
inline constexpr UINT8 kCmosNmiMask = 0x80;
inline UINT8 CmosRead(UINT8 reg) { return IndexedRead8(kCmosIndexPort, static_cast<UINT8>(reg | kCmosNmiMask)); }
inline void CmosWrite(UINT8 reg, UINT8 value) {
  IndexedWrite8(kCmosIndexPort, static_cast<UINT8>(reg | kCmosNmiMask), value);
}

inline constexpr UINT8 kRtcRegisterA = 0x0A;
inline constexpr UINT8 kRtcRegisterB = 0x0B;
inline constexpr UINT8 kRtcDiagnostic = 0x0E;
inline constexpr UINT8 kRtcHours = 0x04;
inline constexpr UINT8 kRtcDayOfMonth = 0x07;

// Rows of register tables, applied by the loops in register_rows.h.
enum class RowOp : UINT8 { Write, AndThenOr };
enum class RowWhen : UINT8 { Always, Series2Only, NotSeries2 };

constexpr bool RowApplies(RowWhen when, UINT8 series) {
  return when == RowWhen::Always || (when == RowWhen::Series2Only) == (series == fwlib::HubSeries9C);
}

}  // namespace board_early
