// How the hub module reaches the hardware.
//
// The configuration window's base is read afresh from the host bridge (0:0.0 + 0x60) through the
// I/O-port mechanism on every access, so the module never keeps a copy of it. A few registers are
// reached through the ports themselves: the window base, the hub's device ID as the series query
// reads it, the ACPI I/O base that the microsecond delay reads, and the management-controller
// registers. Everything else goes through the window.
#pragma once
#include <cstdint>

#include "firmware/platform/hub_identity.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/pm_timer_delay.h"
#include "firmware/platform/register_access.h"

namespace hub_init {

using PortCfg = pci::Port;
using WinCfg = pci::HostWindow<pci::PortBus>;

inline constexpr std::uint32_t kLpcDevice = 31;
inline constexpr std::uint32_t kLpcRcbaRegister = 0xF0;

constexpr std::uint32_t Lpc(std::uint32_t reg, std::uint32_t bus = 0) { return pci::Offset(bus, kLpcDevice, 0, reg); }
constexpr std::uint32_t Sata1(std::uint32_t reg, std::uint32_t bus = 0) { return pci::Offset(bus, 31, 2, reg); }
constexpr std::uint32_t Sata2(std::uint32_t reg) { return pci::Offset(0, 31, 5, reg); }
constexpr std::uint32_t RootPort(std::uint32_t index, std::uint32_t reg, std::uint32_t bus = 0) {
  return pci::Offset(bus, 28, index, reg);
}
constexpr std::uint32_t Mgmt(std::uint32_t reg) { return pci::Offset(0, 22, 0, reg); }
constexpr std::uint32_t Xhci(std::uint32_t reg) { return pci::Offset(0, 20, 0, reg); }

// Lane assignment straps (read-only) and the lane-select dword of root port 0, bus 0.
inline constexpr std::uint32_t kStrapByteRegister = RootPort(0, 0x410);
inline constexpr std::uint32_t kLaneSelectRegister = RootPort(0, 0xFC);

// Rcba as the hardware holds it: config 0:31.0 + 0xF0 with the enable bit 0 cleared. Used before
// the policy is known and by the services, which may run at any time.
inline std::uint32_t RcbaFromConfig() { return WinCfg::Read32(Lpc(kLpcRcbaRegister)) & 0xFFFFFFFEu; }

inline std::uint8_t ReadStrapByte() { return WinCfg::Read8(kStrapByteRegister); }

// Series as every step of this module asks it: device ID through the ports.
inline std::uint8_t Series() { return fwlib::HubSeries<PortCfg>(); }

inline void DelayUs(std::uint32_t microseconds) { fwlib::DelayMicroseconds<PortCfg>(microseconds); }

}  // namespace hub_init
