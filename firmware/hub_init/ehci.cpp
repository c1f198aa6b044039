// EHCI controllers: set-up of each controller of the series (port count, reset, routing flag),
// the USB 2 sideband settings that follow, the over-current map, the per-port disables and the
// redirect bit.
#include "firmware/hub_init/sideband.h"
#include "firmware/hub_init/usb_common.h"
#include "firmware/hub_init/usb_controller_window.h"
#include "firmware/platform/bounded_wait.h"

namespace hub_init {
namespace {

using reg::Mem;

// Configuration registers.
inline constexpr std::uint32_t kPortDisable = 0x64;  // 8-bit, bit per port
inline constexpr std::uint32_t kOverCurrentMap = 0x74;
inline constexpr std::uint32_t kConfig78 = 0x78;
inline constexpr std::uint32_t kRedirect = 0x7A;       // 16-bit, bit 8
inline constexpr std::uint32_t kConfig7C = 0x7C;
inline constexpr std::uint32_t kAccessControl = 0x80;  // 16-bit, bit 0 opens the capability fields
inline constexpr std::uint32_t kConfig8C = 0x8C;

// Memory window.
inline constexpr std::uint32_t kStructuralParams = 0x04;  // bits 3:0 port count, 15:12 companions
inline constexpr std::uint32_t kUsbCommand = 0x20;
inline constexpr std::uint32_t kHostControllerReset = 1u << 1;
inline constexpr std::uint32_t kConfigFlag = 0x60;  // 1: ports routed to this controller
// The host-controller reset gets 200 checks with 100 us after each check that finds it still
// running (about 20 ms), where the controller needs well under a millisecond. At expiry the
// routing flag is not written and the set-up goes on.
inline constexpr std::uint32_t kResetChecks = 200;
inline constexpr std::uint32_t kResetCheckIntervalUs = 100;

// Sideband settings of the USB 2 ports after the controllers (port 0xE5).
inline constexpr LaneRow kUsb2CommonBefore = {0xE5007F04, 0x00000000, 0x00004481};
inline constexpr std::uint32_t kUsb2PortSetting = 0xE500410F;  // + 0x100 per port
inline constexpr LaneRow kUsb2CommonAfter = {0xE5007F14, 0xFFFFFFFF, 0x00180000};
inline constexpr LaneRow kUsb2CommonSeries2 = {0xE5007F02, 0xFF3FFFFF, 0x00000000};

inline constexpr std::uint32_t kNoPin = kHubUsbNoOcPin;
inline constexpr std::uint32_t kFirstPortOfController1 = 8;
inline constexpr std::uint32_t kLastPortOfController1 = 13;

// Ports that report to this controller: 2, or 3 when its redirect (to the management
// controller's port) is on.
std::uint32_t PortCountFor(const UsbContext& c, std::uint32_t index) {
  const bool redirect = index == 0 ? c.Usb->Ehci1Redirect != 0
                                   : (c.Series == fwlib::HubSeries8C && index == 1 && c.Usb->Ehci2Redirect != 0);
  return redirect ? 3 : 2;
}

void SetUpController(const UsbContext& c, std::uint32_t j) {
  const std::uint32_t command = EhciCfg(c, j, usb_window::kCommand);
  const std::uint32_t bar = EhciCfg(c, j, usb_window::kBar);
  if (!EhciEnabled(c, j)) {
    WinCfg::Write32(bar, 0);
    WinCfg::Write16(command, 0);
    return;
  }
  if ((c.Usb->XhciControl & kXhciControlBit4) != 0) WinCfg::And16(EhciCfg(c, j, kConfig78), 0xFFFC);

  // A controller without a window gets the temporary one and leaves reset, decoding off and
  // base 0; one that has a window keeps it and its command register.
  const std::uint32_t currentBar = WinCfg::Read32(bar);
  const std::uint16_t savedCommand = WinCfg::Read16(command);
  const bool temporary = currentBar == 0 && (savedCommand & 0x0002) == 0;
  std::uint32_t window = currentBar & 0xFFFFFFF0;  // a memory BAR's low bits are type flags
  if (temporary) {
    WinCfg::Write32(bar, c.EhciBase);
    window = c.EhciBase;
  }
  WinCfg::Or16(command, usb_window::kDecodeAndMaster);
  if (temporary) Mem::Or16(window + kUsbCommand, kHostControllerReset);

  WinCfg::Or16(EhciCfg(c, j, kAccessControl), 0x0001);
  Mem::AndThenOr32(window + kStructuralParams, 0xFFFF0FFF, 0);
  Mem::AndThenOr32(window + kStructuralParams, 0xFFFFFFF0, PortCountFor(c, j));
  WinCfg::And16(EhciCfg(c, j, kAccessControl), 0xFFFE);

  WinCfg::Or32(EhciCfg(c, j, kConfig78), 0x00000004);
  WinCfg::Or32(EhciCfg(c, j, kConfig7C), 0x00004080);
  WinCfg::AndThenOr32(EhciCfg(c, j, kConfig8C), 0xFBFFF4FF, 0x00020400);

  if (!temporary) {
    WinCfg::Write16(command, savedCommand);
    return;
  }
  if (c.Usb->UsbEnable != 0) {
    // Bound: kResetChecks x kResetCheckIntervalUs (see there).
    const auto wait = fwlib::PollUntil(
        [window] { return (Mem::Read32(window + kUsbCommand) & kHostControllerReset) == 0; }, kResetChecks,
        kResetCheckIntervalUs, DelayUs);
    if (!wait.timedOut) Mem::Write32(window + kConfigFlag, 0x00000001);
  }
  usb_window::Close(command, bar);
}

void Usb2SidebandSettings(const UsbContext& c) {
  // Sideband errors are ignored row by row.
  SidebandAndThenOr(c.Rcba, kUsb2CommonBefore.Address, kUsb2CommonBefore.AndMask, kUsb2CommonBefore.OrValue);
  for (std::uint32_t i = 0; i < c.Usb2Ports; ++i) SidebandAndThenOr(c.Rcba, kUsb2PortSetting + 0x100 * i, 0xFFFFFFFE, 0);
  SidebandAndThenOr(c.Rcba, kUsb2CommonAfter.Address, kUsb2CommonAfter.AndMask, kUsb2CommonAfter.OrValue);
  if (c.Series == fwlib::HubSeries9C)
    SidebandAndThenOr(c.Rcba, kUsb2CommonSeries2.Address, kUsb2CommonSeries2.AndMask, kUsb2CommonSeries2.OrValue);
}

}  // namespace

void EhciSetup(const UsbContext& c) {
  for (std::uint32_t j = 0; j < c.EhciCount; ++j) SetUpController(c, j);
  Usb2SidebandSettings(c);
}

void EhciOverCurrentMap(const UsbContext& c) {
  std::uint32_t map[kHubPolicyEhciControllers] = {0, 0};
  for (std::uint32_t i = 0; i < c.Usb2Ports; ++i) {
    const std::uint32_t pin = c.Usb->Usb2OcPin[i];
    if (pin == kNoPin) continue;
    // Controller 0 sees pins 0..3 on ports 0..7, controller 1 pins 4..7 on ports 8..13; a pin
    // outside its controller's range has no bit and is ignored.
    if (i <= 7 && pin <= 3) map[0] |= 1u << (8 * pin + i);
    else if (i >= 8 && c.Series == fwlib::HubSeries8C && pin >= 4 && pin <= 7) map[1] |= 1u << (8 * (pin - 4) + (i - 8));
  }
  if (EhciEnabled(c, 0)) WinCfg::Write32(EhciCfg(c, 0, kOverCurrentMap), map[0]);
  if (c.Series == fwlib::HubSeries8C && EhciEnabled(c, 1)) WinCfg::Write32(EhciCfg(c, 1, kOverCurrentMap), map[1]);
}

void EhciPortDisables(const UsbContext& c) {
  for (std::uint32_t i = 0; i < c.Usb2Ports; ++i) {
    std::uint32_t controller = 0, bit = i;
    if (i <= 7) {
      if (!EhciEnabled(c, 0)) continue;
    } else if (i >= kFirstPortOfController1 && i <= kLastPortOfController1 && c.Series == fwlib::HubSeries8C) {
      if (!EhciEnabled(c, 1)) continue;
      controller = 1;
      bit = i - kFirstPortOfController1;
    } else {
      continue;
    }
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    const std::uint32_t reg = EhciCfg(c, controller, kPortDisable);
    if (c.Usb->Usb2Port[i].Enable != 0) WinCfg::And8(reg, static_cast<std::uint8_t>(~mask));
    else WinCfg::Or8(reg, mask);
  }
}

void EhciRedirect(const UsbContext& c) {
  if (c.Usb->Ehci1Redirect != 0 && EhciEnabled(c, 0)) WinCfg::Or16(EhciCfg(c, 0, kRedirect), 0x0100);
  if (c.Series == fwlib::HubSeries8C && c.Usb->Ehci2Redirect != 0 && EhciEnabled(c, 1))
    WinCfg::Or16(EhciCfg(c, 1, kRedirect), 0x0100);
}

}  // namespace hub_init
