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
#include "firmware/platform/register_rows.h"
#include "firmware/platform/registers/hub_root_port.h"
#include "firmware/platform/registers/lpc_bridge.h"
#include "firmware/platform/registers/root_complex.h"
#include "firmware/platform/status.h"

namespace hub_init {

using PortCfg = pci::Port;
using WinCfg = pci::HostWindow<pci::PortBus>;

namespace lpc = regs::lpc;
namespace rcba = regs::rcba;
namespace rp = regs::hub_root_port;

// Rcba as the hardware holds it: config 0:31.0 + 0xF0 with the enable bit 0 cleared. Used before
// the policy is known and by the services, which may run at any time.
inline std::uint32_t RcbaFromConfig() {
  return WinCfg::Read(lpc::Function(), lpc::kRcba) & ~lpc::kRcbaEnable;
}

// Lane assignment straps (read-only) of root port 0, bus 0.
inline std::uint8_t ReadStrapByte() { return WinCfg::Read(rp::Port(0), rp::kLaneStraps); }

// Series as every step of this module asks it: device ID through the ports.
inline std::uint8_t Series() { return fwlib::HubSeries<PortCfg>(); }

// The error of a delay without a working timer: waits take it and count their polls alone.
[[nodiscard]] inline EFI_STATUS DelayUs(std::uint32_t microseconds) {
  return fwlib::DelayMicroseconds<PortCfg>(microseconds);
}

}  // namespace hub_init
