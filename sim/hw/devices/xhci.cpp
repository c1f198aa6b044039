/*
 * Simulates a USB host controller as two register sets, PCI configuration and a memory window,
 * tied together by write and read hooks. Writes to the command and port registers reach
 * CommandWritten and PortWritten, which change status bits at once and schedule timed events for
 * the rest. Those events write the final state back into the window, where polling software finds
 * it. Port connection is not stored: it is worked out on each read from the board's settings and
 * the routing registers in configuration space.
 */
#include "sim/hw/devices/xhci.h"

#include <string>

#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

using namespace xhci;

namespace {
// Both reset bits are read-only in the stored value, so a write cannot set them directly;
// PortWritten looks for them in the value written.
constexpr std::uint32_t kPortReadOnly = 0x1 | 0x8 | kPortReset | 0x3C00 | 0x10000 | 0x40000000 | kWarmReset;
constexpr std::uint32_t kPortWriteOneToClear = kEnabled | 0x00FE0000;
constexpr std::uint32_t kStatusWriteOneToClear = 0x0000041C;
}  // namespace

// Runs while the owner is still being constructed. It reads owner.settings_, so settings_ must
// stay declared before window_ in the class.
XhciController::WindowRegs::WindowRegs(XhciController& owner) : RegisterBlockDevice("xhci-window", kWindowSize), owner_(owner) {
  const RegisterSpec regs[] = {
      {kCapLength, 1, owner.settings_.capLength, 0xFF, 0, "CAPLENGTH"},
      {0x02, 2, 0x0100, 0xFFFF, 0, "HCIVERSION"},
      // max ports, 8 interrupters, 32 slots; the firmware rewrites the port total
      {kStructuralParams1, 4, std::uint32_t(owner.settings_.maxPorts) << 24 | 8u << 8 | 0x20, 0, 0, "HCSPARAMS1"},
      {0x08, 4, 0x84000054, 0, 0, "HCSPARAMS2"},
      {0x0C, 4, 0x00000000, 0, 0, "HCSPARAMS3"},
      {0x10, 4, 0x200077C1, 0, 0, "HCCPARAMS"},
      {0x14, 4, 0x00003000, 0xFFFFFFFF, 0, "DBOFF"},
      {0x18, 4, 0x00002000, 0xFFFFFFFF, 0, "RTSOFF"},
  };
  Regs().Define(regs);
  Regs().Define({owner.UsbCommand(), 4, 0, 0xFFFFF000, 0, "USBCMD"});
  // All bits outside the write-one-to-clear mask are read-only, so software cannot change kHalted
  // or kNotReady; the controller's own methods do.
  Regs().Define({owner.UsbStatus(), 4, kHalted, ~kStatusWriteOneToClear, kStatusWriteOneToClear, "USBSTS"});
  Regs().Define({kStrapCopy, 1, owner.settings_.straps & 0xFF, 0xFF, 0, "STRAP_COPY"});
  for (unsigned i = 0; i < owner.Usb2PortCount(); ++i)
    Regs().Define({owner.Usb2PortOffset(i), 4, kPortPower | (owner.settings_.usb2Connected[i] ? kConnectChange : 0u),
                   kPortReadOnly, kPortWriteOneToClear, "PORTSC_USB2"});
  for (unsigned k = 0; k < owner.Usb3PortCount(); ++k)
    Regs().Define({owner.Usb3PortOffset(k), 4, kPortPower | (owner.settings_.usb3Connected[k] ? kConnectChange : 0u),
                   kPortReadOnly, kPortWriteOneToClear, "PORTSC_USB3"});
  // The command register acts on writes of any width (the reset bit is set with a 16-bit one).
  Regs().OnWrite(owner.UsbCommand(), [this](const RegisterWrite& w) { owner_.CommandWritten(w.before, w.now); });
  auto port = [this](PortRef p) {
    // A port shows its connection in bit 0, and only while it is routed to this controller.
    Regs().OnRead(p.offset, [this, p](std::uint32_t stored) {
      // Overlaid at read time, so a change of routing shows on the next read without touching the
      // stored register.
      return (stored & ~kConnected) | (owner_.PortConnected(p) ? kConnected : 0u);
    });
    // Port resets are started by whole-dword writes, the only kind the firmware makes to a port.
    Regs().OnWrite(p.offset, [this, p](const RegisterWrite& w) {
      if (w.covered == 0xFFFFFFFF) owner_.PortWritten(p, w.value);
    });
  };
  for (unsigned i = 0; i < owner.Usb2PortCount(); ++i) port({2, i, owner.Usb2PortOffset(i)});
  for (unsigned k = 0; k < owner.Usb3PortCount(); ++k) port({3, k, owner.Usb3PortOffset(k)});
}

XhciController::XhciController(const PciIdentity& id, Settings settings, Machine& m,
                               const Signal& portDisablesWritable)
    : PciFunction("xhci", id), settings_(std::move(settings)), window_(*this), halt_(m.Clock()), reset_(m.Clock()) {
  HiddenWhile(m.Signals()[signals::HubFunctionDisabled(kDisableBit)], true);
  // One timer per port, so resets on different ports can overlap. StartPortReset relies on the
  // order, USB 2 first.
  for (std::size_t i = 0; i < settings_.usb2Connected.size() + settings_.usb3Connected.size(); ++i)
    portReset_.push_back(std::make_unique<TimedEvent>(m.Clock()));
  DefineBar(0, kWindowSize, 0x4);
  const RegisterSpec regs[] = {
      {kBarHigh, 4, 0, 0, 0, "BAR0_HI"},
      {0x40, 4, 0, 0, 0, "XHCC1"},
      {0x44, 2, 0, 0, 0, "XHCC2"},
      {0x46, 1, 0, 0, 0, "XHCC3"},
      {0xB0, 4, 0, 0, 0, "CFG_B0"},
      {kOcMapUsb2A, 4, 0, 0, 0, "U2OCM1"},
      {kOcMapUsb2B, 4, 0, 0, 0, "U2OCM2"},
      {kOcMapUsb3A, 4, 0, 0, 0, "U3OCM1"},
      {kOcMapUsb3B, 4, 0, 0, 0, "U3OCM2"},
      {kUsb2Route, 4, 0, 0xFFFF8000, 0, "XUSB2PR"},
      {kUsb2Routable, 4, 0, 0xFFFF8000, 0, "XUSB2PRM"},
      {kUsb3Route, 4, 0, 0xFFFFFFC0, 0, "USB3_PSSEN"},
      {kUsb3Routable, 4, 0, 0xFFFFFFC0, 0, "USB3PRM"},
      {kStraps, 4, settings_.straps, 0xFFFFFFFF, 0, "FUS"},
      {kUsb2Disable, 4, 0, 0xFFFF8000, 0, "USB2PDO"},
      {kUsb3Disable, 4, 0, 0xFFFFFFC0, 0, "USB3PDO"},
  };
  Config().Define(regs);
  // Outside the write-control bracket the per-port disables keep what they held.
  auto writable = [&portDisablesWritable] { return portDisablesWritable.Level(); };
  Config().WritableWhen(kUsb2Disable, writable);
  Config().WritableWhen(kUsb3Disable, writable);
}

// USB 3 ports begin where one more USB 2 port would be: with length 0x80 and 15 USB 2 ports, k = 2
// gives 0x570 + 0x20 = 0x590.
std::uint32_t XhciController::Usb3PortOffset(unsigned k) const { return Usb2PortOffset(Usb2PortCount()) + kPortStride * k; }

XhciController::PortRef XhciController::PortAt(std::uint32_t offset) const {
  for (unsigned i = 0; i < Usb2PortCount(); ++i)
    if (Usb2PortOffset(i) == offset) return {2, i, offset};
  for (unsigned k = 0; k < Usb3PortCount(); ++k)
    if (Usb3PortOffset(k) == offset) return {3, k, offset};
  return {};
}

bool XhciController::PortConnected(const PortRef& p) const {
  // Only a port routed to xHCI shows what is plugged into it.
  if (p.kind == 2) return settings_.usb2Connected[p.index] && ((Config().Get(kUsb2Route, 4) >> p.index) & 1) != 0;
  if (p.kind == 3) return settings_.usb3Connected[p.index] && ((Config().Get(kUsb3Route, 4) >> p.index) & 1) != 0;
  return false;
}

// Acts on changes of bits, not on their levels, so rewriting the same value starts nothing. One
// write can both stop and reset: going from 1 to 2 schedules a halt, which the reset branch then
// cancels, so that branch must come last.
void XhciController::CommandWritten(std::uint32_t before, std::uint32_t now) {
  RegisterFile& r = window_.Regs();
  if (!(before & kRunStop) && (now & kRunStop)) r.ClearBits(UsbStatus(), 4, kHalted);
  if ((before & kRunStop) && !(now & kRunStop) && !settings_.haltStuck) {
    halt_.In(settings_.haltNs, [this] {
      // Starting again does not cancel the halt event, so the run bit is checked once more here; a
      // controller restarted within haltNs is not marked halted.
      if (!(window_.Regs().Get(UsbCommand(), 4) & kRunStop)) window_.Regs().SetBits(UsbStatus(), 4, kHalted);
    });
  }
  if (!(before & kControllerReset) && (now & kControllerReset)) {
    r.SetBits(UsbStatus(), 4, kNotReady);
    // A controller reset forgets a halt in flight and any earlier reset.
    halt_.Cancel();
    reset_.Cancel();
    if (!settings_.resetStuck) reset_.In(settings_.resetNs, [this] { FinishControllerReset(); });
  }
}

void XhciController::FinishControllerReset() {
  RegisterFile& r = window_.Regs();
  // Clearing the whole command register also drops kControllerReset, and the next line drops
  // kNotReady, which together show software that the reset is over.
  r.Set(UsbCommand(), 4, 0);
  r.Set(UsbStatus(), 4, kHalted);
  ResetPorts();
}

void XhciController::ResetPorts() {
  RegisterFile& r = window_.Regs();
  // A port reset left pending would later set change and enable bits on a freshly reset port.
  for (auto& e : portReset_) e->Cancel();
  for (unsigned i = 0; i < Usb2PortCount(); ++i)
    r.Set(Usb2PortOffset(i), 4, kPortPower | (settings_.usb2Connected[i] ? kConnectChange : 0u));
  for (unsigned k = 0; k < Usb3PortCount(); ++k)
    r.Set(Usb3PortOffset(k), 4, kPortPower | (settings_.usb3Connected[k] ? kConnectChange : 0u));
}

void XhciController::PortWritten(const PortRef& p, std::uint32_t written) {
  // On a USB 3 port the warm reset wins when both bits are written; on a USB 2 port kWarmReset is
  // ignored.
  if (p.kind == 3 && (written & kWarmReset)) StartPortReset(p, true);
  else if (written & kPortReset) StartPortReset(p, false);
}

void XhciController::StartPortReset(const PortRef& p, bool warm) {
  RegisterFile& r = window_.Regs();
  r.SetBits(p.offset, 4, kPortReset);
  r.ClearBits(p.offset, 4, kEnabled);
  // Index into portReset_: with 15 USB 2 ports, USB 3 port 2 uses slot 17.
  const unsigned slot = p.kind == 2 ? p.index : Usb2PortCount() + p.index;
  // A new request during a reset restarts the delay, and may change its kind between warm and
  // normal.
  portReset_[slot]->Cancel();
  // Leaves after kPortReset is set and kEnabled cleared, so the port keeps reading as in reset.
  if (settings_.portResetStuck) return;
  portReset_[slot]->In(warm ? settings_.warmResetNs : settings_.portResetNs, [this, p, warm] { FinishPortReset(p, warm); });
}

void XhciController::FinishPortReset(PortRef p, bool warm) {
  RegisterFile& r = window_.Regs();
  r.ClearBits(p.offset, 4, kPortReset);
  // The connection is tested at completion, so a port routed away during the delay is not enabled.
  // A warm reset of a connected port sets 0x00280002.
  r.SetBits(p.offset, 4, kResetChange | (warm ? kWarmResetChange : 0u) | (PortConnected(p) ? kEnabled : 0u));
}

void XhciController::PlatformReset(ResetKind kind) {
  PciFunction::PlatformReset(kind);
  // The window has its own register file, apart from configuration space, so it needs its own
  // reset.
  window_.PlatformReset(kind);
  // The clock has cancelled whatever was in flight.
}

XhciController* AddXhciController(Machine& m, const LpcBridge& lpc, const Signal& portDisablesWritable,
                                  XhciController::Settings s) {
  auto fn = std::make_unique<XhciController>(HubFunctionIdentity(lpc, 0x31, 0x0C0330), std::move(s), m, portDisablesWritable);
  // Taken before the move; the object itself stays in place, so the pointer serves both the
  // callback and the caller.
  XhciController* ref = fn.get();
  m.Pci().AttachRoot(kDevice, 0, std::move(fn));
  m.Mem().Add(&ref->Window(), [ref] { return ref->WindowRange(); });
  return ref;
}

}  // namespace sim::hw
