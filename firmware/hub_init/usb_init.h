// USB initialisation: EHCI and xHCI controllers and the USB port routing.
#pragma once
#include <cstdint>

#include "firmware/include/hub_policy.h"

namespace hub_init {

// May set disable bits in *functionDisable, the copy of Rcba + 0x3418 that the common USB entry
// writes back afterwards.
[[nodiscard]] EFI_STATUS HubUsbInit(const HubUsbConfig* usb, std::uint32_t ehciTempBase, std::uint32_t xhciTempBase,
                      std::uint8_t bus, std::uint32_t rcba, std::uint32_t* functionDisable, std::uint8_t revision);

}  // namespace hub_init
