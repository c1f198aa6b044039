// What the EHCI and xHCI steps share about a controller's memory window: the configuration
// registers that place and decode it, and taking it away again once a step is done with it
// (decoding off first, so the controller never decodes at base 0).
#pragma once
#include <cstdint>

#include "firmware/hub_init/hub_access.h"
#include "firmware/platform/registers/ehci.h"
#include "firmware/platform/registers/xhci.h"

namespace hub_init::usb_window {

// The command and BAR registers sit at the same place in both controllers.
inline constexpr regs::Reg16 kCommand = regs::ehci::kCommand;
inline constexpr regs::Reg32 kBar = regs::ehci::kBar;
inline constexpr std::uint16_t kDecodeAndMaster = regs::ehci::kDecodeAndMaster;
static_assert(regs::xhci::kCommand.Offset == kCommand.Offset && regs::xhci::kBar.Offset == kBar.Offset);
static_assert(regs::xhci::kDecodeAndMaster == kDecodeAndMaster);

// `function` is the controller's configuration function.
inline void Close(std::uint32_t function) {
  WinCfg::And(function, kCommand, static_cast<std::uint16_t>(~kDecodeAndMaster));
  WinCfg::Write(function, kBar, 0u);
}

}  // namespace hub_init::usb_window
