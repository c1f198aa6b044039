// xHCI controller: its window while HubUsbInit runs, the controller's register settings per
// series and stepping class, the over-current map and the per-port disables. Every step does
// nothing when the policy leaves the controller unused (XhciMode 0).
#include "firmware/hub_init/hub_identification.h"
#include "firmware/hub_init/usb_common.h"
#include "firmware/hub_init/usb_controller_window.h"

namespace hub_init {
namespace {

using reg::Mem;

// Configuration registers of 0:20.0.
inline constexpr std::uint32_t kConfig44 = 0x44;  // 16-bit
inline constexpr std::uint32_t kConfig46 = 0x46;  // 8-bit
inline constexpr std::uint32_t kUsb2OcMapA = 0xC0, kUsb2OcMapB = 0xC4, kUsb3OcMapA = 0xC8, kUsb3OcMapB = 0xCC;
inline constexpr std::uint32_t kStraps = 0xE0;         // read-only port-count straps
inline constexpr std::uint32_t kUsb2Disable = 0xE4;   // bit per USB 2 port (PortBit)
inline constexpr std::uint32_t kUsb3Disable = 0xE8;   // bit per USB 3 port

inline constexpr std::uint32_t kNoPin = kHubUsbNoOcPin;

// Which series a row of the controller table applies to.
enum class On : std::uint8_t { All, Series1, Series2 };
enum class Op : std::uint8_t { AndThenOr, Write };
struct XhciRow {
  On Series;
  Op Kind;
  std::uint16_t Offset;  // in the memory window
  std::uint32_t AndMask;
  std::uint32_t Value;
};

// Controller settings in the window, in order (the port total before them and the stepping row
// after them depend on hardware values and are made apart).
inline constexpr XhciRow kControllerRows[] = {
    {On::All, Op::AndThenOr, 0x000C, 0x0000FF00, 0x0200000A},
    {On::All, Op::AndThenOr, 0x0010, 0xFFFFFFDF, 0x00000600},
    {On::Series1, Op::AndThenOr, 0x8008, ~(1u << 19), 0},
    {On::Series1, Op::AndThenOr, 0x8058, 0xFFFFFEFF, 0x00110000},
    {On::Series2, Op::AndThenOr, 0x8058, 0xFFFFFEFF, 0x00010000},
    {On::All, Op::AndThenOr, 0x8060, 0xFFFFFFFF, 0x02040000},
    {On::All, Op::AndThenOr, 0x8090, 0xFFFFFFFF, 0x00004100},
    {On::All, Op::AndThenOr, 0x8094, 0xFFFFFFFF, 0x00A04000},
    {On::All, Op::AndThenOr, 0x80E0, 0xFFFEFFFF, 0x00000040},
    {On::All, Op::AndThenOr, 0x80EC, 0xFFFF8DFF, 0x00000C00},
    {On::All, Op::AndThenOr, 0x80F0, ~(1u << 20), 0},
    {On::Series2, Op::AndThenOr, 0x80FC, 0xFFFFFFFF, 1u << 25},
    {On::Series2, Op::AndThenOr, 0x8110, 0xFFFFFEFB, 0x00100800},
    {On::Series2, Op::Write, 0x8140, 0, 0xFF00F03C},
    {On::Series2, Op::AndThenOr, 0x8154, ~(1u << 21), 1u << 13},
    {On::Series1, Op::AndThenOr, 0x8110, 0xFFFFFFFB, 0x00100800},
    {On::Series1, Op::Write, 0x8140, 0, 0xFF03C132},
    {On::Series1, Op::AndThenOr, 0x8154, ~((1u << 21) | (1u << 13)), 0},
    {On::All, Op::AndThenOr, 0x8154, ~(1u << 3), 0},
    {On::Series2, Op::AndThenOr, 0x8164, 0xFFFFFFFF, 0x00000003},
    {On::Series2, Op::Write, 0x8174, 0, 0x01400C0A},
    {On::Series2, Op::Write, 0x817C, 0, 0x033200A3},
    {On::Series2, Op::Write, 0x8180, 0, 0x00CB0028},
    {On::Series2, Op::Write, 0x8184, 0, 0x0064001E},
};

// Port total reported in bits 31:24 of + 0x04 on series 1: the 15 USB 2 ports plus the USB 3
// ports that the straps (bits 4:3 of + 0xE0) leave, indexed by those bits.
inline constexpr std::uint8_t kPortTotal8C[4] = {0x15, 0x13, 0x11, 0x0F};

// Series 1: the disable bit of each USB 2 port.
inline constexpr std::uint8_t kPortBit8C[kHubPolicyUsb2Ports] = {0, 1, 2, 3, 8, 9, 12, 13, 4, 5, 6, 7, 10, 11};

bool Applies(On on, std::uint8_t series) {
  return on == On::All || (on == On::Series1 && series == fwlib::HubSeries8C) ||
         (on == On::Series2 && series == fwlib::HubSeries9C);
}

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
  WinCfg::Write32(XhciCfg(c, usb_window::kBar), c.XhciBase);
  WinCfg::Or16(XhciCfg(c, usb_window::kCommand), usb_window::kDecodeAndMaster);
}

void XhciWindowClose(const UsbContext& c) {
  if (c.XhciMode == 0) return;
  usb_window::Close(XhciCfg(c, usb_window::kCommand), XhciCfg(c, usb_window::kBar));
}

void XhciControllerRegisters(const UsbContext& c) {
  if (c.XhciMode == 0) return;
  const std::uint32_t x = c.XhciBase;
  if (c.Series == fwlib::HubSeries8C) {
    const std::uint32_t total = kPortTotal8C[(WinCfg::Read32(XhciCfg(c, kStraps)) >> 3) & 3];
    Mem::AndThenOr32(x + 0x04, 0x00FFFFFF, total << 24);
  }
  for (const XhciRow& row : kControllerRows) {
    if (!Applies(row.Series, c.Series)) continue;
    if (row.Kind == Op::Write) Mem::Write32(x + row.Offset, row.Value);
    else Mem::AndThenOr32(x + row.Offset, row.AndMask, row.Value);
  }
  WinCfg::Or16(XhciCfg(c, kConfig44), 0xC401);
  WinCfg::Or8(XhciCfg(c, kConfig46), 0x0F);
  const std::uint8_t stepping = HubStepping();
  if (c.Series == fwlib::HubSeries9C && stepping >= 4) Mem::Or32(x + 0x8188, 0x05000000);
  else if (c.Series == fwlib::HubSeries8C && stepping >= 1) Mem::Or32(x + 0x8188, 1u << 24);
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
  WinCfg::Write32(XhciCfg(c, kUsb2OcMapA), u2a);
  WinCfg::Write32(XhciCfg(c, kUsb3OcMapA), u3a);
  if (c.Series == fwlib::HubSeries8C) {
    WinCfg::Write32(XhciCfg(c, kUsb2OcMapB), u2b);
    WinCfg::Write32(XhciCfg(c, kUsb3OcMapB), u3b);
  }
}

void XhciPortDisables(const UsbContext& c) {
  if (c.XhciMode == 0) return;
  std::uint32_t d2 = WinCfg::Read32(XhciCfg(c, kUsb2Disable)) & 0x7FFF;
  for (std::uint32_t i = 0; i < c.Usb2Ports; ++i) {
    const std::uint32_t bit = 1u << Usb2PortBit(c, i);
    d2 = c.Usb->Usb2Port[i].Enable != 0 ? (d2 & ~bit) : (d2 | bit);
  }
  std::uint32_t d3 = WinCfg::Read32(XhciCfg(c, kUsb3Disable)) & 0x3F;
  for (std::uint32_t k = 0; k < c.Usb3Ports; ++k) d3 = Usb3PortEnabled(c, k) ? (d3 & ~(1u << k)) : (d3 | 1u << k);
  WinCfg::Write32(XhciCfg(c, kUsb2Disable), d2);
  WinCfg::Write32(XhciCfg(c, kUsb3Disable), d3);
}

}  // namespace hub_init
