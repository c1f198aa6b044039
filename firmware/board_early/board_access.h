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
#include "firmware/platform/register_rows.h"
#include "firmware/platform/registers/acpi.h"
#include "firmware/platform/registers/legacy.h"
#include "firmware/platform/registers/lpc_bridge.h"
#include "firmware/platform/registers/root_complex.h"

namespace board_early {

using Cfg = pci::PortThenFixedWindow;
using Io = reg::Io;
using Mem = reg::Mem;
namespace lpc = regs::lpc;
namespace acpi = regs::acpi;
namespace rcba = regs::rcba;
namespace legacy = regs::legacy;

constexpr std::uint32_t CfgAt(std::uint32_t bus, std::uint32_t device, std::uint32_t function, std::uint32_t reg) {
  return pci::Offset(bus, device, function, reg);
}
inline constexpr std::uint32_t kLpc = lpc::Function();

// The hub windows at the fixed places this module opens them; the hub policy repeats them.
inline constexpr std::uint32_t kRcba = 0xFED1C000;
inline constexpr std::uint16_t kPmBase = 0x1800;
inline constexpr std::uint16_t kGpioBase = 0x1C00;
inline constexpr std::uint32_t kMeWindow0 = 0xFEDB0000;
inline constexpr std::uint32_t kMeWindow1 = 0xFEDC0000;

inline std::uint8_t Series() { return fwlib::HubSeries<Cfg>(); }

// Indexed register pairs: the register number goes to the index port, the data to or from the
// port after it.
inline std::uint8_t IndexedRead8(std::uint16_t indexPort, std::uint8_t reg) {
  Io::Write8(indexPort, reg);
  return Io::Read8(static_cast<std::uint16_t>(indexPort + 1));
}
inline void IndexedWrite8(std::uint16_t indexPort, std::uint8_t reg, std::uint8_t value) {
  Io::Write8(indexPort, reg);
  Io::Write8(static_cast<std::uint16_t>(indexPort + 1), value);
}

// CMOS / RTC through ports 0x70/0x71. Bit 7 of the index keeps NMI masked while we touch it:
// an NMI handler that reads CMOS in between would move the index under us.
inline std::uint8_t CmosRead(std::uint8_t reg) {
  return IndexedRead8(legacy::kCmosIndexPort, static_cast<std::uint8_t>(reg | legacy::kCmosNmiMask));
}
inline void CmosWrite(std::uint8_t reg, std::uint8_t value) {
  IndexedWrite8(legacy::kCmosIndexPort, static_cast<std::uint8_t>(reg | legacy::kCmosNmiMask), value);
}

}  // namespace board_early
