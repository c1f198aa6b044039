// USB initialisation. The EHCI and xHCI bring-up and the port routing are not built yet: until
// they are, the controllers stay as the reset left them and nothing is disabled.
#include "firmware/hub_init/usb_init.h"

namespace hub_init {

EFI_STATUS HubUsbInit(const HubUsbConfig*, std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t,
                      std::uint32_t*, std::uint8_t) {
  return EFI_SUCCESS;
}

}  // namespace hub_init
