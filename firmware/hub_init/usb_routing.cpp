// Routing of the USB ports between the xHCI controller and the EHCI controllers. The straps say
// how many ports the controller has; every routable port first goes to xHCI, then the policy's
// state decides where the ports end: EHCI-first hands them back to EHCI after the xHCI
// controller has been started and stopped once, xHCI-first and no-switch keep them on xHCI, and
// per-port ownership follows the policy's route entries. A port that changes owner is reset (USB
// 2) or warm-reset (USB 3) and the ports are given time to settle. Last, the controller can be
// halted and reset.
#include "firmware/hub_init/usb_common.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/wait_report.h"

namespace hub_init {
namespace {

using reg::Mem;
using xhci::kPortConnected, xhci::kPortInReset, xhci::kPortReset, xhci::kPortClearChanges;
inline constexpr std::uint32_t kWarmReset = xhci::kPortWarmReset;
inline constexpr std::uint32_t kUsb2Field = xhci::kUsb2PortField;
inline constexpr std::uint32_t kUsb3Field = xhci::kUsb3PortField;

// Settle wait: up to 10 passes over a group of ports, 10 ms after every pass; it ends after the
// first pass in which no port of the group is still in reset, or after the tenth (100 ms, where a
// port reset takes some 10 to 50 ms). At expiry wait_codes::kXhciPortSettle is reported and the
// sequence goes on.
inline constexpr std::uint32_t kSettlePasses = 10;
inline constexpr std::uint32_t kSettlePassDelayUs = 10000;
// Halt wait: 200 checks, 100 us after each that finds the controller still running (about
// 20 ms, where a controller halts within 16 frames of 125 us). At expiry wait_codes::kXhciHalt is
// reported and the controller is not reset.
inline constexpr std::uint32_t kHaltChecks = 200;
inline constexpr std::uint32_t kHaltCheckIntervalUs = 100;

struct PortCounts {
  std::uint32_t Usb2;
  std::uint32_t Usb3;
  bool Extra;  // one more USB 2 port, at index Usb2
  std::uint32_t Mask2;
  std::uint32_t Mask3;
};

struct Usb2Strap {
  std::uint8_t Count;
  std::uint16_t Mask;
};
struct Usb3Strap {
  std::uint8_t Count;
  std::uint8_t Mask;
};
// Series 1, by strap bits 2:1 and 4:3.
inline constexpr Usb2Strap kUsb2Straps8C[4] = {{14, 0x3FFF}, {12, 0x3FFF}, {10, 0x0FFF}, {8, 0x00FF}};
inline constexpr Usb3Strap kUsb3Straps8C[4] = {{6, 0x3F}, {4, 0x0F}, {2, 0x03}, {0, 0x00}};

PortCounts CountsFromStraps(const UsbContext& c) {
  const std::uint32_t straps = WinCfg::Read(XhciFunction(c), xhci::kStraps);
  const bool extra = (straps & xhci::kStrapExtraPortAbsent) == 0;
  if (c.Series == fwlib::HubSeries8C) {
    const Usb2Strap u2 = kUsb2Straps8C[xhci::kStrapUsb2Count.Of(straps)];
    const Usb3Strap u3 = kUsb3Straps8C[xhci::kStrapUsb3Count.Of(straps)];
    return {u2.Count, u3.Count, extra, u2.Mask | (extra ? 1u << 14 : 0u), u3.Mask};
  }
  if (c.Series == fwlib::HubSeries9C) return {8, 4, extra, extra ? 0x1FFu : 0xFFu, 0x0F};
  return {0, 0, false, 0, 0};
}

// The port registers of one kind: first register and how many.
struct PortGroup {
  std::uint32_t First;
  std::uint32_t Count;
  std::uint32_t At(std::uint32_t i) const { return First + xhci::kPortStride * i; }
};

void PortWrite(std::uint32_t reg, std::uint32_t value) { Mem::AndThenOr32(reg, xhci::kPortWriteMask, value); }

void ForEachPort(PortGroup g, std::uint32_t value) {
  for (std::uint32_t i = 0; i < g.Count; ++i) PortWrite(g.At(i), value);
}

void ResetConnected(PortGroup g) {
  for (std::uint32_t i = 0; i < g.Count; ++i)
    if ((Mem::Read32(g.At(i)) & kPortConnected) != 0) PortWrite(g.At(i), kPortReset);
}

void SettleWait(PortGroup g) {
  // Bound: kSettlePasses passes, each followed by kSettlePassDelayUs, also the pass that ends the
  // wait (see there). At expiry the sequence goes on, reported.
  const auto wait = fwlib::PollUntil(
      [g] {
        std::uint32_t any = 0;
        for (std::uint32_t i = 0; i < g.Count; ++i) any |= Mem::Read32(g.At(i));
        return (any & kPortInReset) == 0;
      },
      kSettlePasses, kSettlePassDelayUs, DelayUs, {.Delay = fwlib::DelayAt::AfterEveryPoll});
  if (wait.TimedOut) fwlib::ReportWaitExpired(nullptr, wait_codes::kXhciPortSettle);
}

// Everything the routing steps need: the controller, the counts and the three port groups.
struct Routing {
  const UsbContext& C;
  PortCounts N;
  PortGroup Usb2;          // ports 0..Usb2-1
  PortGroup Usb2AndExtra;  // the same and the extra port
  PortGroup Usb3;
};

enum class State { EhciFirst, XhciFirst, NoSwitch };

State StateOf(const UsbContext& c) {
  if (c.B2 && c.XhciMode == 1) return State::XhciFirst;
  if (c.B2 && c.XhciMode == 3) return State::NoSwitch;
  return State::EhciFirst;  // B2 clear, or B2 set with mode 2
}

bool WarmResetRequested(const UsbContext& c) {
  return (WinCfg::Read(LpcFunction(c), lpc::kGenPmCon2) & lpc::kGenPmCon2Usb3WarmReset) != 0;
}

void RouteAllToXhci(const UsbContext& c) {
  const std::uint32_t f = XhciFunction(c);
  WinCfg::AndThenOr(f, xhci::kUsb3Route, ~kUsb3Field, WinCfg::Read(f, xhci::kUsb3Routable) & kUsb3Field);
  WinCfg::AndThenOr(f, xhci::kUsb2Route, ~kUsb2Field, WinCfg::Read(f, xhci::kUsb2Routable) & kUsb2Field);
}

void WarmResetUsb3(const Routing& r) {
  ForEachPort(r.Usb3, kWarmReset);
  SettleWait(r.Usb3);
}

void NoSwitch(const Routing& r) {
  if (WarmResetRequested(r.C)) WarmResetUsb3(r);
}

// Starts and stops the controller once, so that it lets go of the ports it owned.
void StartStop(const UsbContext& c) {
  Mem::Or(c.XhciBase, xhci::kUsbCommand, xhci::kRunStop);
  Mem::And(c.XhciBase, xhci::kUsbCommand, ~xhci::kRunStop);
}

// Moves the ports to their new owner: USB 2 ports reset while xHCI still has them, USB 3 ports
// warm-reset as SuperSpeed changes hands.
void ChangeOwners(const Routing& r, std::uint32_t route2, std::uint32_t route3) {
  ResetConnected(r.Usb2);
  SettleWait(r.Usb2);
  WinCfg::AndThenOr(XhciFunction(r.C), xhci::kUsb2Route, ~kUsb2Field, route2);
  ForEachPort(r.Usb2AndExtra, kPortClearChanges);
  ForEachPort(r.Usb3, kWarmReset);
  WinCfg::AndThenOr(XhciFunction(r.C), xhci::kUsb3Route, ~kUsb3Field, route3);
  SettleWait(r.Usb3);
  ForEachPort(r.Usb3, kPortClearChanges);
  StartStop(r.C);
}

void PerPortOwnership(const Routing& r) {
  std::uint32_t route2 = 0, route3 = 0;
  for (std::uint32_t i = 0; i < r.N.Usb2 && i < kHubPolicyUsb2Ports; ++i)
    if (r.C.Usb->Usb2PortRoute[i] == 1) route2 |= 1u << i;
  for (std::uint32_t k = 0; k < r.N.Usb3 && k < kHubPolicyUsb3Ports; ++k)
    if (r.C.Usb->Usb3PortRoute[k] == 1) route3 |= 1u << k;
  ChangeOwners(r, route2, route3);
}

void HaltAndReset(const UsbContext& c) {
  if (!((c.XhciMode == 1 || c.XhciMode == 3) && c.B2 && c.Usb->UsbEnable != 0)) return;
  const std::uint32_t status = Mem::At(c.XhciBase, xhci::kUsbStatus);
  if ((Mem::Read32(status) & xhci::kHalted) == 0) {
    Mem::And(c.XhciBase, xhci::kUsbCommand, ~xhci::kRunStop);
    // Bound: kHaltChecks x kHaltCheckIntervalUs (see there). The status is read again below.
    const auto wait = fwlib::PollUntil([status] { return (Mem::Read32(status) & xhci::kHalted) != 0; }, kHaltChecks,
                                       kHaltCheckIntervalUs, DelayUs);
    if (wait.TimedOut) fwlib::ReportWaitExpired(nullptr, wait_codes::kXhciHalt);
  }
  // A controller that never halted is not reset under its own feet.
  if ((Mem::Read32(status) & xhci::kHalted) != 0) Mem::Or(c.XhciBase, xhci::kUsbCommand16, xhci::kControllerReset);
}

void Route(const Routing& r) {
  const UsbContext& c = r.C;
  RouteAllToXhci(c);
  if (c.Usb->UsbEnable == 0) WinCfg::And(LpcFunction(c), lpc::kPmConfig, ~lpc::kPmConfigUsbBit16);

  const State state = StateOf(c);
  if (state == State::XhciFirst && WarmResetRequested(c)) WarmResetUsb3(r);
  if (r.N.Usb3 != 0) {
    switch (state) {
      case State::EhciFirst:
        // Nothing on xHCI to hand back: as if there were no switch.
        if (WinCfg::Read(XhciFunction(c), xhci::kUsb2Route) != 0 || WinCfg::Read(XhciFunction(c), xhci::kUsb3Route) != 0)
          ChangeOwners(r, 0, 0);
        else NoSwitch(r);
        break;
      case State::XhciFirst: RouteAllToXhci(c); break;
      case State::NoSwitch: NoSwitch(r); break;
    }
  }
  if (c.B4) PerPortOwnership(r);
  HaltAndReset(c);
}

}  // namespace

void XhciPortRouting(const UsbContext& c) {
  if (c.XhciMode == 0) return;
  const PortCounts counts = CountsFromStraps(c);
  WinCfg::AndThenOr(XhciFunction(c), xhci::kUsb2Routable, ~kUsb2Field, counts.Mask2);
  WinCfg::AndThenOr(XhciFunction(c), xhci::kUsb3Routable, ~kUsb3Field, counts.Mask3);
  const std::uint32_t usb3Base =
      Mem::At(c.XhciBase, c.Series == fwlib::HubSeries9C ? xhci::kUsb3Port0Series9C : xhci::kUsb3Port0Series8C);
  const std::uint32_t usb2Base = Mem::At(c.XhciBase, xhci::kUsb2Port0);
  const Routing r{c, counts, {usb2Base, counts.Usb2}, {usb2Base, counts.Usb2 + (counts.Extra ? 1u : 0u)},
                  {usb3Base, counts.Usb3}};
  Route(r);
}

}  // namespace hub_init
