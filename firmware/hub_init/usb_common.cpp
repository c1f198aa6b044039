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

// Function-disable bits this step owns.
inline constexpr std::uint32_t kDisableEhci0 = 1u << 15;
inline constexpr std::uint32_t kDisableEhci1 = 1u << 13;
inline constexpr std::uint32_t kDisableXhci = 1u << 27;

// ACPI I/O + 0x3C: bit 1 opens the per-port disable registers for writing.
inline constexpr std::uint16_t kPortDisableControl = 0x3C;
inline constexpr std::uint16_t kPortDisableWriteEnable = 0x0002;

// USB 2 port i's electrical settings on sideband port 0xE5, one 0x100 block per port.
inline constexpr std::uint32_t kUsb2PortTuning = 0xE5004100;
inline constexpr std::uint32_t kUsb2PortStride = 0x100;

UsbContext MakeContext(const HubUsbConfig* usb, std::uint32_t ehciBase, std::uint32_t xhciBase, std::uint8_t bus,
                       std::uint32_t rcba, std::uint8_t revision) {
  const std::uint8_t series = Series();
  const HubPortCounts counts = PortCountsOf(series);
  return UsbContext{
      .Usb = usb,
      .EhciBase = ehciBase,
      .XhciBase = xhciBase,
      .Bus = bus,
      .Rcba = rcba,
      .PmIo = static_cast<std::uint16_t>(WinCfg::Read16(Lpc(0x40, bus)) & 0xFFFC),
      .Revision = revision,
      .Series = series,
      .EhciCount = counts.ehci,
      .Usb2Ports = counts.usb2,
      .Usb3Ports = counts.sata,
      .XhciMode = static_cast<std::uint8_t>(usb->XhciControl & kXhciModeMask),
      .B2 = (usb->XhciControl & kXhciControlBit2) != 0,
      .B4 = (usb->XhciControl & kXhciControlBit4) != 0,
  };
}

std::uint32_t FunctionDisables(const UsbContext& c) {
  std::uint32_t bits = 0;
  if (!EhciEnabled(c, 0)) bits |= kDisableEhci0;
  if (c.Series == fwlib::HubSeries8C && !EhciEnabled(c, 1)) bits |= kDisableEhci1;
  if (c.XhciMode == 0) bits |= kDisableXhci;
  return bits;
}

void Usb2PortTuning(const UsbContext& c) {
  for (std::uint32_t i = 0; i < c.Usb2Ports; ++i) {
    const HubUsb2Port& port = c.Usb->Usb2Port[i];
    const std::uint32_t value = static_cast<std::uint32_t>(port.TuneB & 7) << 11 | static_cast<std::uint32_t>(port.TuneA & 7) << 8;
    SidebandAndThenOr(c.Rcba, kUsb2PortTuning + kUsb2PortStride * i, 0xFFFF80FF, value);  // errors ignored
  }
}

// The per-port disable registers take writes only while the bracket is open.
void PortDisables(const UsbContext& c) {
  const auto control = static_cast<std::uint16_t>(c.PmIo + kPortDisableControl);
  const std::uint16_t saved = Io::Read16(control);
  Io::Write16(control, saved | kPortDisableWriteEnable);
  EhciPortDisables(c);
  XhciPortDisables(c);
  Io::Write16(control, saved & static_cast<std::uint16_t>(~kPortDisableWriteEnable));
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
