// HubUsbInit: which USB host controllers stay on, the EHCI controllers' set-up, the xHCI
// controller and the routing of the ports between the two, the over-current pins, the per-port
// enables and the electrical tuning of the USB 2 ports. The function-disable word belongs to the
// common USB entry, which writes it back when this returns.
#include "firmware/hub_init/hub_identification.h"
#include "firmware/hub_init/sideband.h"
#include "firmware/hub_init/usb_common.h"
#include "firmware/hub_init/usb_init.h"

namespace hub_init {
namespace {

using reg::Io;
namespace acpi = regs::acpi;

// USB 2 port i's electrical settings on sideband port 0xE5, one 0x100 block per port.
inline constexpr std::uint32_t kUsb2PortTuning = 0xE5004100;
inline constexpr std::uint32_t kUsb2PortStride = 0x100;

UsbContext MakeContext(const HubUsbConfig* usb, std::uint32_t ehciBase, std::uint32_t xhciBase, std::uint8_t bus,
                       std::uint32_t rcba, std::uint8_t revision) {
  const std::uint8_t series = Series();
  const fwlib::HubPortCounts counts = fwlib::PortCountsOf(series);
  return UsbContext{
      .Usb = usb,
      .EhciBase = ehciBase,
      .XhciBase = xhciBase,
      .Bus = bus,
      .Rcba = rcba,
      .PmIo = static_cast<std::uint16_t>(WinCfg::Read(lpc::Function(bus), lpc::kPmBase16) & lpc::kPmBaseAddress),
      .Revision = revision,
      .Series = series,
      .EhciCount = counts.EhciControllers,
      .Usb2Ports = counts.Usb2Ports,
      .Usb3Ports = counts.Usb3Ports,
      .XhciMode = static_cast<std::uint8_t>(usb->XhciControl & kXhciModeMask),
      .B2 = (usb->XhciControl & kXhciControlBit2) != 0,
      .B4 = (usb->XhciControl & kXhciControlBit4) != 0,
  };
}

std::uint32_t FunctionDisables(const UsbContext& c) {
  std::uint32_t bits = 0;
  if (!EhciEnabled(c, 0)) bits |= rcba::kDisableEhci0;
  if (c.Series == fwlib::HubSeries8C && !EhciEnabled(c, 1)) bits |= rcba::kDisableEhci1;
  if (c.XhciMode == 0) bits |= rcba::kDisableXhci;
  return bits;
}

void Usb2PortTuning(const UsbContext& c) {
  for (std::uint32_t i = 0; i < c.Usb2Ports; ++i) {
    const HubUsb2Port& port = c.Usb->Usb2Port[i];
    const std::uint32_t value = static_cast<std::uint32_t>(port.TuneB & 7) << 11 | static_cast<std::uint32_t>(port.TuneA & 7) << 8;
    // A port whose tuning does not take keeps its default; the other ports are tuned all the same.
    fwlib::IgnoreStatus(SidebandAndThenOr(c.Rcba, kUsb2PortTuning + kUsb2PortStride * i, 0xFFFF80FF, value));
  }
}

// The per-port disable registers take writes only while the write enable is open; it is closed
// after them, whatever it was before.
void PortDisables(const UsbContext& c) {
  constexpr std::uint16_t kOpen = acpi::kUsbPortDisableWriteEnable;
  Io::WhileChanged(
      Io::At(c.PmIo, acpi::kUsbPortDisableControl), Io::Change<std::uint16_t>{0xFFFF, kOpen},
      [&c] {
        EhciPortDisables(c);
        XhciPortDisables(c);
      },
      Io::Change<std::uint16_t>{static_cast<std::uint16_t>(~kOpen), 0});
}

}  // namespace

EFI_STATUS HubUsbInit(const HubUsbConfig* usb, std::uint32_t ehciTempBase, std::uint32_t xhciTempBase, std::uint8_t bus,
                      std::uint32_t rcba, std::uint32_t* functionDisable, std::uint8_t revision) {
  if (usb == nullptr) return EFI_INVALID_PARAMETER;
  const UsbContext c = MakeContext(usb, ehciTempBase, xhciTempBase, bus, rcba, revision);

  if (functionDisable != nullptr) *functionDisable |= FunctionDisables(c);
  EhciSetup(c);
  XhciWindowOpen(c);
  XhciControllerRegisters(c);
  XhciPortRouting(c);
  EhciOverCurrentMap(c);
  XhciOverCurrentMap(c);
  Usb2PortTuning(c);
  if (usb->PerPortControl != 0) PortDisables(c);
  EhciRedirect(c);
  XhciWindowClose(c);
  return EFI_SUCCESS;
}

}  // namespace hub_init
