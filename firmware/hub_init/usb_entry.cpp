// The common USB entry: the USB initialisation may turn controllers off by setting bits of the
// hub's function-disable register; it works on a copy that this entry saves before and writes
// back after, so the register changes once, at the end.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/hub_init/usb_init.h"

namespace hub_init {

EFI_STATUS UsbCommonEntry(const HubUsbConfig* usb, std::uint32_t ehciTempBase, std::uint32_t xhciTempBase,
                          std::uint8_t revision) {
  if (usb == nullptr) return EFI_INVALID_PARAMETER;
  const std::uint32_t base = RcbaFromConfig();
  std::uint32_t functionDisable = reg::Mem::Read(base, rcba::kFunctionDisable);
  const EFI_STATUS status = HubUsbInit(usb, ehciTempBase, xhciTempBase, 0, base, &functionDisable, revision);
  reg::Mem::Write(base, rcba::kFunctionDisable, functionDisable);
  static_cast<void>(reg::Mem::Read(base, rcba::kFunctionDisable));  // pushes the write out
  return status;
}

}  // namespace hub_init
