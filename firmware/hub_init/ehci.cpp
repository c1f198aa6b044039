// EHCI controllers: set-up of each controller of the series (port count, reset, routing flag),
// the USB 2 sideband settings that follow, the over-current map, the per-port disables and the
// redirect bit.
#include "firmware/hub_init/sideband.h"
#include "firmware/hub_init/usb_common.h"
#include "firmware/hub_init/usb_controller_window.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/wait_report.h"

namespace hub_init {
namespace {

using reg::Mem;

// The host-controller reset gets 200 checks with 100 us after each check that finds it still
// running (about 20 ms), where the controller needs well under a millisecond. At expiry the
// routing flag is not written, wait_codes::kEhciReset is reported (instance = controller) and the
// set-up goes on.
inline constexpr std::uint32_t kResetChecks = 200;
inline constexpr std::uint32_t kResetCheckIntervalUs = 100;
inline constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

// Sideband settings of the USB 2 ports after the controllers (port 0xE5).
inline constexpr LaneRow kUsb2CommonBefore = SidebandRow(0xE5007F04, 0x00000000, 0x00004481);
inline constexpr std::uint32_t kUsb2PortSetting = 0xE500410F;  // + 0x100 per port
inline constexpr LaneRow kUsb2CommonAfter = SidebandRow(0xE5007F14, 0xFFFFFFFF, 0x00180000);
inline constexpr LaneRow kUsb2CommonSeries2 = SidebandRow(0xE5007F02, 0xFF3FFFFF, 0x00000000);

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

// A controller the policy enables may still be absent, or hidden by an earlier function disable:
// then its identifiers and its BAR read all ones, the BAR would give 0xFFFFFFF0 as its window and
// the capability writes below would land at the top of the flash range. It is left alone.
bool Answers(std::uint32_t f) {
  return WinCfg::Read(f, ehci::kVendorDevice) != kAllOnes && WinCfg::Read(f, ehci::kBar) != kAllOnes;
}

// The capability fields (port count, companions) and the fixed configuration settings, with the
// controller's window decoding at `window`.
void ControllerSettings(const UsbContext& c, std::uint32_t j, std::uint32_t window) {
  const std::uint32_t f = EhciFunction(c, j);
  WinCfg::Or(f, ehci::kAccessControl, ehci::kAccessControlOpen);
  Mem::AndThenOr(window, ehci::kStructuralParams, 0xFFFF0FFFu, 0u);
  Mem::AndThenOr(window, ehci::kStructuralParams, 0xFFFFFFF0u, PortCountFor(c, j));
  WinCfg::And(f, ehci::kAccessControl, static_cast<std::uint16_t>(~ehci::kAccessControlOpen));

  WinCfg::Or(f, ehci::kConfig78, 0x00000004u);
  WinCfg::Or(f, ehci::kConfig7C, 0x00004080u);
  WinCfg::AndThenOr(f, ehci::kConfig8C, 0xFBFFF4FFu, 0x00020400u);
}

void SetUpController(const UsbContext& c, std::uint32_t j) {
  const std::uint32_t f = EhciFunction(c, j);
  if (!EhciEnabled(c, j)) {
    WinCfg::Write(f, ehci::kBar, 0u);
    WinCfg::Write(f, ehci::kCommand, std::uint16_t{0});
    return;
  }
  if (!Answers(f)) return;
  if ((c.Usb->XhciControl & kXhciControlBit4) != 0) WinCfg::And(f, ehci::kConfig78Low, std::uint16_t{0xFFFC});

  // A controller that has a window keeps it and its command register: decoding is on for the
  // settings, then the command register is put back.
  const std::uint32_t currentBar = WinCfg::Read(f, ehci::kBar);
  const std::uint16_t command = WinCfg::Read(f, ehci::kCommand);
  if (currentBar != 0 || (command & ehci::kMemoryDecode) != 0) {
    WinCfg::WhileChanged(WinCfg::At(f, ehci::kCommand), WinCfg::Change<std::uint16_t>{0xFFFF, ehci::kDecodeAndMaster},
                         [&] { ControllerSettings(c, j, currentBar & ehci::kBarAddress); });
    return;
  }

  // One without gets the temporary window and leaves reset, decoding off and base 0.
  const std::uint32_t window = c.EhciBase;
  WinCfg::Write(f, ehci::kBar, window);
  WinCfg::Or(f, ehci::kCommand, ehci::kDecodeAndMaster);
  Mem::Or(window, ehci::kUsbCommand16, static_cast<std::uint16_t>(ehci::kHostControllerReset));
  ControllerSettings(c, j, window);
  if (c.Usb->UsbEnable != 0) {
    // Bound: kResetChecks x kResetCheckIntervalUs (see there).
    const auto wait = fwlib::PollUntil(
        [window] { return (Mem::Read(window, ehci::kUsbCommand) & ehci::kHostControllerReset) == 0; }, kResetChecks,
        kResetCheckIntervalUs, DelayUs);
    if (!wait.TimedOut) Mem::Write(window, ehci::kConfigFlag, 0x00000001u);
    else fwlib::ReportWaitExpired(nullptr, wait_codes::kEhciReset, j);
  }
  usb_window::Close(f);
}

void Usb2SidebandSettings(const UsbContext& c) {
  // Sideband errors are ignored row by row: a setting that does not take leaves the port at its
  // default, and the others are made all the same.
  fwlib::IgnoreStatus(ApplyLaneRows(c.Rcba, {&kUsb2CommonBefore, 1}, nullptr));
  for (std::uint32_t i = 0; i < c.Usb2Ports; ++i)
    fwlib::IgnoreStatus(SidebandAndThenOr(c.Rcba, kUsb2PortSetting + 0x100 * i, 0xFFFFFFFE, 0));
  fwlib::IgnoreStatus(ApplyLaneRows(c.Rcba, {&kUsb2CommonAfter, 1}, nullptr));
  if (c.Series == fwlib::HubSeries9C) fwlib::IgnoreStatus(ApplyLaneRows(c.Rcba, {&kUsb2CommonSeries2, 1}, nullptr));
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
  if (EhciEnabled(c, 0)) WinCfg::Write(EhciFunction(c, 0), ehci::kOverCurrentMap, map[0]);
  if (c.Series == fwlib::HubSeries8C && EhciEnabled(c, 1)) WinCfg::Write(EhciFunction(c, 1), ehci::kOverCurrentMap, map[1]);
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
    const std::uint32_t f = EhciFunction(c, controller);
    if (c.Usb->Usb2Port[i].Enable != 0) WinCfg::And(f, ehci::kPortDisable, static_cast<std::uint8_t>(~mask));
    else WinCfg::Or(f, ehci::kPortDisable, mask);
  }
}

void EhciRedirect(const UsbContext& c) {
  if (c.Usb->Ehci1Redirect != 0 && EhciEnabled(c, 0)) WinCfg::Or(EhciFunction(c, 0), ehci::kRedirect, ehci::kRedirectEnable);
  if (c.Series == fwlib::HubSeries8C && c.Usb->Ehci2Redirect != 0 && EhciEnabled(c, 1))
    WinCfg::Or(EhciFunction(c, 1), ehci::kRedirect, ehci::kRedirectEnable);
}

}  // namespace hub_init
