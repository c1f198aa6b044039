// The common USB entry: the USB initialisation may turn controllers off by setting bits of the
// hub's function-disable register; it works on a copy that this entry saves before and writes
// back after, so the register changes once, at the end.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/hub_init/usb_init.h"

namespace hub_init {

inline constexpr std::uint32_t kFunctionDisableRegister = 0x3418;

EFI_STATUS UsbCommonEntry(const HubUsbConfig* usb, std::uint32_t ehciTempBase, std::uint32_t xhciTempBase,
                          std::uint8_t revision) {
  if (usb == nullptr) return EFI_INVALID_PARAMETER;
  const std::uint32_t rcba = RcbaFromConfig();
  std::uint32_t functionDisable = reg::Mem::Read32(rcba + kFunctionDisableRegister);
  const EFI_STATUS status = HubUsbInit(usb, ehciTempBase, xhciTempBase, 0, rcba, &functionDisable, revision);
  reg::Mem::Write32(rcba + kFunctionDisableRegister, functionDisable);
  reg::Mem::Read32(rcba + kFunctionDisableRegister);
  return status;
}

}  // namespace hub_init
