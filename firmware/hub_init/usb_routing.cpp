// Routing of the USB ports between the xHCI controller and the EHCI controllers. The straps say
// how many ports the controller has; every routable port first goes to xHCI, then the policy's
// state decides where the ports end: EHCI-first hands them back to EHCI after the xHCI
// controller has been started and stopped once, xHCI-first and no-switch keep them on xHCI, and
// per-port ownership follows the policy's route entries. A port that changes owner is reset (USB
// 2) or warm-reset (USB 3) and the ports are given time to settle. Last, the controller can be
// halted and reset.
#include "firmware/hub_init/usb_common.h"
#include "firmware/platform/bounded_wait.h"

namespace hub_init {
namespace {

using reg::Mem;

// Configuration registers of 0:20.0.
inline constexpr std::uint32_t kUsb2Route = 0xD0;     // bits 14:0: the port belongs to xHCI
inline constexpr std::uint32_t kUsb2Routable = 0xD4;  // bits 14:0
inline constexpr std::uint32_t kUsb3Route = 0xD8;     // bits 5:0: SuperSpeed on the port
inline constexpr std::uint32_t kUsb3Routable = 0xDC;  // bits 5:0
inline constexpr std::uint32_t kStraps = 0xE0;
inline constexpr std::uint32_t kUsb2Field = 0x7FFF;
inline constexpr std::uint32_t kUsb3Field = 0x3F;

// LPC bridge.
inline constexpr std::uint32_t kLpcConfigAc = 0xAC;
inline constexpr std::uint32_t kLpcGenPmCon2 = 0xA2;  // 16-bit; bit 5 asks for USB 3 warm resets
inline constexpr std::uint16_t kWarmResetRequest = 1u << 5;

// Memory window: operational registers and port registers.
inline constexpr std::uint32_t kUsbCommand = 0x80;
inline constexpr std::uint32_t kRunStop = 1u << 0;
inline constexpr std::uint16_t kControllerReset = 1u << 1;
inline constexpr std::uint32_t kUsbStatus = 0x84;
inline constexpr std::uint32_t kHalted = 1u << 0;
inline constexpr std::uint32_t kUsb2PortBase = 0x480;
inline constexpr std::uint32_t kUsb3PortBase8C = 0x570;
inline constexpr std::uint32_t kUsb3PortBase9C = 0x510;
inline constexpr std::uint32_t kPortStride = 0x10;

// Port register writes never write bit 1 (port enabled) as 1: that would disable the port.
inline constexpr std::uint32_t kPortWriteMask = 0xFFFFFFFD;
inline constexpr std::uint32_t kPortConnected = 1u << 0;
inline constexpr std::uint32_t kPortInReset = 1u << 4;
inline constexpr std::uint32_t kPortReset = 0x00000010;
inline constexpr std::uint32_t kWarmReset = 0x80000000;
inline constexpr std::uint32_t kClearChanges = 0x00FE0000;

// Settle wait: up to 10 passes over a group of ports, 10 ms after every pass; it ends after the
// first pass in which no port of the group is still in reset, or after the tenth (100 ms, where a
// port reset takes some 10 to 50 ms). At expiry the sequence goes on.
inline constexpr std::uint32_t kSettlePasses = 10;
inline constexpr std::uint32_t kSettlePassDelayUs = 10000;
// Halt wait: 200 checks, 100 us after each that finds the controller still running (about
// 20 ms, where a controller halts within 16 frames of 125 us). At expiry the controller is not
// reset.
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
inline constexpr std::uint32_t kExtraPortAbsent = 1u << 5;

PortCounts CountsFromStraps(const UsbContext& c) {
  const std::uint32_t straps = WinCfg::Read32(XhciCfg(c, kStraps));
  const bool extra = (straps & kExtraPortAbsent) == 0;
  if (c.Series == fwlib::HubSeries8C) {
    const Usb2Strap u2 = kUsb2Straps8C[(straps >> 1) & 3];
    const Usb3Strap u3 = kUsb3Straps8C[(straps >> 3) & 3];
    return {u2.Count, u3.Count, extra, u2.Mask | (extra ? 1u << 14 : 0u), u3.Mask};
  }
  if (c.Series == fwlib::HubSeries9C) return {8, 4, extra, extra ? 0x1FFu : 0xFFu, 0x0F};
  return {0, 0, false, 0, 0};
}

// The port registers of one kind: first register and how many.
struct PortGroup {
  std::uint32_t First;
  std::uint32_t Count;
  std::uint32_t At(std::uint32_t i) const { return First + kPortStride * i; }
};

void PortWrite(std::uint32_t reg, std::uint32_t value) { Mem::AndThenOr32(reg, kPortWriteMask, value); }

void ForEachPort(PortGroup g, std::uint32_t value) {
  for (std::uint32_t i = 0; i < g.Count; ++i) PortWrite(g.At(i), value);
}

void ResetConnected(PortGroup g) {
  for (std::uint32_t i = 0; i < g.Count; ++i)
    if ((Mem::Read32(g.At(i)) & kPortConnected) != 0) PortWrite(g.At(i), kPortReset);
}

void SettleWait(PortGroup g) {
  // Bound: kSettlePasses passes, each followed by kSettlePassDelayUs (see there). The delay is
  // part of the pass, so the wait spins on the pass count alone.
  fwlib::PollUntil(
      [g] {
        std::uint32_t any = 0;
        for (std::uint32_t i = 0; i < g.Count; ++i) any |= Mem::Read32(g.At(i));
        DelayUs(kSettlePassDelayUs);
        return (any & kPortInReset) == 0;
      },
      kSettlePasses, 0, DelayUs);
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
  return (WinCfg::Read16(LpcCfg(c, kLpcGenPmCon2)) & kWarmResetRequest) != 0;
}

void RouteAllToXhci(const UsbContext& c) {
  WinCfg::AndThenOr32(XhciCfg(c, kUsb3Route), 0xFFFFFFC0, WinCfg::Read32(XhciCfg(c, kUsb3Routable)) & kUsb3Field);
  WinCfg::AndThenOr32(XhciCfg(c, kUsb2Route), 0xFFFF8000, WinCfg::Read32(XhciCfg(c, kUsb2Routable)) & kUsb2Field);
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
  Mem::Or32(c.XhciBase + kUsbCommand, kRunStop);
  Mem::And32(c.XhciBase + kUsbCommand, ~kRunStop);
}

// Moves the ports to their new owner: USB 2 ports reset while xHCI still has them, USB 3 ports
// warm-reset as SuperSpeed changes hands.
void ChangeOwners(const Routing& r, std::uint32_t route2, std::uint32_t route3) {
  ResetConnected(r.Usb2);
  SettleWait(r.Usb2);
  WinCfg::AndThenOr32(XhciCfg(r.C, kUsb2Route), 0xFFFF8000, route2);
  ForEachPort(r.Usb2AndExtra, kClearChanges);
  ForEachPort(r.Usb3, kWarmReset);
  WinCfg::AndThenOr32(XhciCfg(r.C, kUsb3Route), 0xFFFFFFC0, route3);
  SettleWait(r.Usb3);
  ForEachPort(r.Usb3, kClearChanges);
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
  const std::uint32_t status = c.XhciBase + kUsbStatus;
  if ((Mem::Read32(status) & kHalted) == 0) {
    Mem::And32(c.XhciBase + kUsbCommand, ~kRunStop);
    // Bound: kHaltChecks x kHaltCheckIntervalUs (see there).
    fwlib::PollUntil([status] { return (Mem::Read32(status) & kHalted) != 0; }, kHaltChecks, kHaltCheckIntervalUs,
                     DelayUs);
  }
  // A controller that never halted is not reset under its own feet.
  if ((Mem::Read32(status) & kHalted) != 0) Mem::Or16(c.XhciBase + kUsbCommand, kControllerReset);
}

void Route(const Routing& r) {
  const UsbContext& c = r.C;
  RouteAllToXhci(c);
  if (c.Usb->UsbEnable == 0) WinCfg::And32(LpcCfg(c, kLpcConfigAc), ~(1u << 16));

  const State state = StateOf(c);
  if (state == State::XhciFirst && WarmResetRequested(c)) WarmResetUsb3(r);
  if (r.N.Usb3 != 0) {
    switch (state) {
      case State::EhciFirst:
        // Nothing on xHCI to hand back: as if there were no switch.
        if (WinCfg::Read32(XhciCfg(c, kUsb2Route)) != 0 || WinCfg::Read32(XhciCfg(c, kUsb3Route)) != 0)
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
  WinCfg::AndThenOr32(XhciCfg(c, kUsb2Routable), 0xFFFF8000, counts.Mask2);
  WinCfg::AndThenOr32(XhciCfg(c, kUsb3Routable), 0xFFFFFFC0, counts.Mask3);
  const std::uint32_t usb3Base = c.XhciBase + (c.Series == fwlib::HubSeries9C ? kUsb3PortBase9C : kUsb3PortBase8C);
  const Routing r{c, counts, {c.XhciBase + kUsb2PortBase, counts.Usb2},
                  {c.XhciBase + kUsb2PortBase, counts.Usb2 + (counts.Extra ? 1u : 0u)}, {usb3Base, counts.Usb3}};
  Route(r);
}

}  // namespace hub_init
