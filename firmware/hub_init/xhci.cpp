// xHCI controller: its window while HubUsbInit runs, the controller's register settings per
// series and stepping class, the over-current map and the per-port disables. Every step does
// nothing when the policy leaves the controller unused (XhciMode 0).
#include "firmware/hub_init/hub_identification.h"
#include "firmware/hub_init/usb_common.h"
#include "firmware/hub_init/usb_controller_window.h"

namespace hub_init {
namespace {

using reg::Mem;
using fwlib::AndRow;
using fwlib::AndThenOrRow;
using fwlib::OrRow;
using fwlib::RowWhen;
using fwlib::WriteRow;

inline constexpr std::uint32_t kNoPin = kHubUsbNoOcPin;

// Controller settings in the window (offsets from the xHCI BAR), in order (the port total before
// them and the stepping row after them depend on hardware values and are made apart).
inline constexpr fwlib::RegisterRow kControllerRows[] = {
    AndThenOrRow(xhci::kHcsParams3, 0x0000FF00, 0x0200000A),
    AndThenOrRow(xhci::kHccParams, 0xFFFFFFDF, 0x00000600),
    AndRow(xhci::kSetting8008, ~(1u << 19), RowWhen::Series8C),
    AndThenOrRow(xhci::kSetting8058, 0xFFFFFEFF, 0x00110000, RowWhen::Series8C),
    AndThenOrRow(xhci::kSetting8058, 0xFFFFFEFF, 0x00010000, RowWhen::Series9C),
    OrRow(xhci::kSetting8060, 0x02040000),
    OrRow(xhci::kSetting8090, 0x00004100),
    OrRow(xhci::kSetting8094, 0x00A04000),
    AndThenOrRow(xhci::kSetting80E0, 0xFFFEFFFF, 0x00000040),
    AndThenOrRow(xhci::kSetting80EC, 0xFFFF8DFF, 0x00000C00),
    AndRow(xhci::kSetting80F0, ~(1u << 20)),
    OrRow(xhci::kSetting80FC, 1u << 25, RowWhen::Series9C),
    AndThenOrRow(xhci::kSetting8110, 0xFFFFFEFB, 0x00100800, RowWhen::Series9C),
    WriteRow(xhci::kSetting8140, 0xFF00F03C, RowWhen::Series9C),
    AndThenOrRow(xhci::kSetting8154, ~(1u << 21), 1u << 13, RowWhen::Series9C),
    AndThenOrRow(xhci::kSetting8110, 0xFFFFFFFB, 0x00100800, RowWhen::Series8C),
    WriteRow(xhci::kSetting8140, 0xFF03C132, RowWhen::Series8C),
    AndRow(xhci::kSetting8154, ~((1u << 21) | (1u << 13)), RowWhen::Series8C),
    AndRow(xhci::kSetting8154, ~(1u << 3)),
    OrRow(xhci::kSetting8164, 0x00000003, RowWhen::Series9C),
    WriteRow(xhci::kSetting8174, 0x01400C0A, RowWhen::Series9C),
    WriteRow(xhci::kSetting817C, 0x033200A3, RowWhen::Series9C),
    WriteRow(xhci::kSetting8180, 0x00CB0028, RowWhen::Series9C),
    WriteRow(xhci::kSetting8184, 0x0064001E, RowWhen::Series9C),
};

// Port total reported in bits 31:24 of + 0x04 on series 1: the 15 USB 2 ports plus the USB 3
// ports that the straps (bits 4:3 of + 0xE0) leave, indexed by those bits.
inline constexpr std::uint8_t kPortTotal8C[4] = {0x15, 0x13, 0x11, 0x0F};

// Series 1: the disable bit of each USB 2 port.
inline constexpr std::uint8_t kPortBit8C[kHubPolicyUsb2Ports] = {0, 1, 2, 3, 8, 9, 12, 13, 4, 5, 6, 7, 10, 11};

std::uint32_t Usb2PortBit(const UsbContext& c, std::uint32_t i) {
  return c.Series == fwlib::HubSeries8C ? kPortBit8C[i] : i;
}

bool Usb3PortEnabled(const UsbContext& c, std::uint32_t k) {
  // Records before revision 3 have no USB 3 enables: a USB 3 port follows its USB 2 partner.
  if (c.Revision < 3) return c.Usb->Usb2Port[k].Enable != 0;
  return (c.Usb->Usb3PortEnable[k] & 1) != 0;
}

}  // namespace

void XhciWindowOpen(const UsbContext& c) {
  if (c.XhciMode == 0) return;
  WinCfg::Write(XhciFunction(c), xhci::kBar, c.XhciBase);
  WinCfg::Or(XhciFunction(c), xhci::kCommand, xhci::kDecodeAndMaster);
}

void XhciWindowClose(const UsbContext& c) {
  if (c.XhciMode == 0) return;
  usb_window::Close(XhciFunction(c));
}

void XhciControllerRegisters(const UsbContext& c) {
  if (c.XhciMode == 0) return;
  const std::uint32_t x = c.XhciBase;
  const std::uint32_t f = XhciFunction(c);
  if (c.Series == fwlib::HubSeries8C) {
    const std::uint32_t total = kPortTotal8C[WinCfg::ReadField(f, xhci::kStraps, xhci::kStrapUsb3Count)];
    Mem::AndThenOr(x, xhci::kHcsParams1, 0x00FFFFFFu, total << 24);
  }
  fwlib::ApplyRows<Mem>(kControllerRows, x, c.Series);
  WinCfg::Or(f, xhci::kConfig44, std::uint16_t{0xC401});
  WinCfg::Or(f, xhci::kConfig46, std::uint8_t{0x0F});
  const std::uint8_t stepping = HubStepping();
  if (c.Series == fwlib::HubSeries9C && stepping >= 4) Mem::Or(x, xhci::kSteppingSetting8188, 0x05000000u);
  else if (c.Series == fwlib::HubSeries8C && stepping >= 1) Mem::Or(x, xhci::kSteppingSetting8188, 1u << 24);
}

void XhciOverCurrentMap(const UsbContext& c) {
  if (c.XhciMode == 0) return;
  std::uint32_t u2a = 0, u2b = 0, u3a = 0, u3b = 0;
  for (std::uint32_t i = 0; i < c.Usb2Ports; ++i) {
    const std::uint32_t pin = c.Usb->Usb2OcPin[i];
    if (pin == kNoPin) continue;
    if (i <= 7 && pin <= 3) u2a |= 1u << (8 * pin + i);
    else if (i >= 8 && pin >= 4 && pin <= 7) u2b |= 1u << (8 * (pin - 4) + (i - 8));
  }
  for (std::uint32_t k = 0; k < c.Usb3Ports; ++k) {
    const std::uint32_t pin = c.Usb->Usb3OcPin[k];
    if (pin == kNoPin) continue;
    if (pin <= 3) u3a |= 1u << (8 * pin + k);
    else if (pin <= 7) u3b |= 1u << (8 * (pin - 4) + k);
  }
  const std::uint32_t f = XhciFunction(c);
  WinCfg::Write(f, xhci::kUsb2OcMapA, u2a);
  WinCfg::Write(f, xhci::kUsb3OcMapA, u3a);
  if (c.Series == fwlib::HubSeries8C) {
    WinCfg::Write(f, xhci::kUsb2OcMapB, u2b);
    WinCfg::Write(f, xhci::kUsb3OcMapB, u3b);
  }
}

void XhciPortDisables(const UsbContext& c) {
  if (c.XhciMode == 0) return;
  // A disable bit per port: cleared for an enabled port, set for the others; bits beyond the
  // port fields are written as 0.
  const std::uint32_t f = XhciFunction(c);
  std::uint32_t keep2 = xhci::kUsb2PortField, set2 = 0;
  for (std::uint32_t i = 0; i < c.Usb2Ports; ++i) {
    const std::uint32_t bit = 1u << Usb2PortBit(c, i);
    if (c.Usb->Usb2Port[i].Enable != 0) keep2 &= ~bit, set2 &= ~bit;
    else set2 |= bit;
  }
  std::uint32_t keep3 = xhci::kUsb3PortField, set3 = 0;
  for (std::uint32_t k = 0; k < c.Usb3Ports; ++k) {
    if (Usb3PortEnabled(c, k)) keep3 &= ~(1u << k), set3 &= ~(1u << k);
    else set3 |= 1u << k;
  }
  WinCfg::AndThenOr(f, xhci::kUsb2Disable, keep2, set2);
  WinCfg::AndThenOr(f, xhci::kUsb3Disable, keep3, set3);
}

}  // namespace hub_init
