// What the EHCI and xHCI steps share about a controller's memory window: the configuration
// registers that place and decode it, and taking it away again once a step is done with it
// (decoding off first, so the controller never decodes at base 0).
#pragma once
#include <cstdint>

#include "firmware/hub_init/hub_access.h"

namespace hub_init::usb_window {

inline constexpr std::uint32_t kCommand = 0x04;  // 16-bit
inline constexpr std::uint16_t kDecodeAndMaster = 0x0006;
inline constexpr std::uint32_t kBar = 0x10;

// `command` and `bar` are the controller's configuration addresses of kCommand and kBar.
inline void Close(std::uint32_t command, std::uint32_t bar) {
  WinCfg::And16(command, static_cast<std::uint16_t>(~kDecodeAndMaster));
  WinCfg::Write32(bar, 0);
}

}  // namespace hub_init::usb_window
