/*
 * Models an EHCI controller as a PCI function plus a register window that calls back into it. A
 * write of the reset bit in the window reaches StartReset, which arms a timed event, and
 * FinishReset then restores the operational registers. AddEhciControllers creates the functions
 * and maps each window wherever its BAR currently points.
 */
#include "sim/hw/devices/ehci.h"

#include <string>

#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

using namespace ehci;

namespace {
constexpr std::uint32_t kCommandReset = 0x00080000;  // interrupt threshold 8 micro-frames, stopped
constexpr std::uint32_t kStatusHalted = 0x00001000;
constexpr std::uint32_t kPortPowered = 0x00003000;
constexpr unsigned kPorts = 2;
}  // namespace

// Reads owner.settings_ while the owner is still being built, so settings_ must stay declared
// before window_.
EhciController::WindowRegs::WindowRegs(EhciController& owner)
    : RegisterBlockDevice("ehci-" + std::to_string(owner.settings_.index) + "-window", kWindowSize), owner_(owner) {
  Regs().Define({kCapLength, 1, 0x20, 0xFF, 0, "CAPLENGTH"});
  Regs().Define({kCapLength + 2, 2, 0x0100, 0xFFFF, 0, "HCIVERSION"});
  // 8 ports, one companion field set; writable only inside the access-control bracket.
  Regs().Define({kStructuralParams, 4, 0x00101008, 0, 0, "HCSPARAMS"});
  // The condition looks at the owner's configuration space, so software opens this register
  // through a different address space than the one it writes.
  Regs().WritableWhen(kStructuralParams, [this] { return (owner_.Config().Get(kAccessControl, 2) & 1) != 0; });
  Regs().Define({kCapabilityParams, 4, 0x00006871, 0xFFFFFFFF, 0, "HCCPARAMS"});
  // The reset bit lies outside the read-only mask, so it is stored like other bits and reads 1
  // until FinishReset writes kCommandReset over it.
  Regs().Define({kUsbCommand, 4, kCommandReset, 0xFF00FF80, 0, "USBCMD"});
  Regs().OnWrite(kUsbCommand, [this](const RegisterWrite& w) {
    if (w.Set(kHostControllerReset)) owner_.StartReset();
  });
  Regs().Define({kUsbStatus, 4, kStatusHalted, 0xFFFFF000, 0x0000003F, "USBSTS"});
  Regs().Define({kConfigFlag, 4, 0, 0xFFFFFFFE, 0, "CONFIGFLAG"});
  for (unsigned p = 0; p < kPorts; ++p) Regs().Define({kPortStatus + 4 * p, 4, kPortPowered, 0x00000C01, 0x0000002A, "PORTSC"});
}

EhciController::EhciController(const PciIdentity& id, const Settings& settings, Machine& m,
                               const Signal& portDisablesWritable)
    : PciFunction("ehci-" + std::to_string(settings.index), id), settings_(settings),
      window_(*this), reset_(m.Clock()) {
  // Index 0 follows function-disable bit 15, any other index bit 13.
  HiddenWhile(m.Signals()[signals::HubFunctionDisabled(settings.index == 0 ? kDisableBit0 : kDisableBit1)], true);
  DefineBar(0, kWindowSize, 0x0);
  const RegisterSpec regs[] = {
      {kPortDisable, 1, 0x00, 0, 0, "PDO"},
      {kLegacyControlStatus, 4, 0, 0, 0xE0000000, "USBLEGCTLSTS"},
      {kOverCurrentMap, 4, 0, 0, 0, "OCMAP"},
      {kConfig78, 4, 0x00000003, 0, 0, "CFG_78"},
      {kConfig7C, 4, 0, 0, 0, "CFG_7C"},
      {kAccessControl, 2, 0x0000, 0xFFFE, 0, "ACCESS_CNTL"},
      {kConfig88, 4, 0x00000004, 0, 0, "CFG_88"},
      {kConfig8C, 4, 0, 0, 0, "CFG_8C"},
  };
  Config().Define(regs);
  // Outside the write-control bracket the per-port disables keep what they held.
  Config().WritableWhen(kPortDisable, [&portDisablesWritable] { return portDisablesWritable.Level(); });
}

void EhciController::PlatformReset(ResetKind kind) {
  PciFunction::PlatformReset(kind);
  window_.PlatformReset(kind);
  reset_.Cancel();  // a reset in flight is forgotten
  // InReset also reports stuck_, so cancelling the event alone would leave a stuck controller in
  // reset.
  stuck_ = false;
}

// A stuck reset has no event to wait for, so stuck_ stands in for the pending one and only a
// platform reset clears it. Otherwise the event ends the reset after resetNs.
void EhciController::StartReset() {
  if (settings_.resetStuck) {
    reset_.Cancel();
    stuck_ = true;
    return;
  }
  reset_.In(settings_.resetNs, [this] { FinishReset(); });
}

// Restores only operational registers: the capability registers, including structural parameters
// the firmware has changed, and the configuration space keep their values.
void EhciController::FinishReset() {
  RegisterFile& r = window_.Regs();
  r.Set(kUsbCommand, 4, kCommandReset);
  r.Set(kUsbStatus, 4, kStatusHalted);
  r.Set(kConfigFlag, 4, 0);
  for (unsigned p = 0; p < kPorts; ++p) r.Set(kPortStatus + 4 * p, 4, kPortPowered);
}

std::vector<EhciController*> AddEhciControllers(Machine& m, const LpcBridge& lpc, const Signal& portDisablesWritable,
                                                const std::vector<EhciController::Settings>& present) {
  // The result has a slot per index, null where no controller is present, so callers must check
  // before use.
  std::vector<EhciController*> out(2, nullptr);
  for (const auto& s : present) {
    const unsigned j = s.index & 1;
    auto fn = std::make_unique<EhciController>(HubFunctionIdentity(lpc, j == 0 ? 0x26 : 0x2D, 0x0C0320), s, m,
                                               portDisablesWritable);
    // Taken before the move hands ownership to the PCI tree; the range callback and the result
    // both use this plain pointer.
    EhciController* ref = fn.get();
    m.Pci().AttachRoot(kDevices[j], 0, std::move(fn));
    // The range is off while the function is hidden, its BAR does not decode or the base is 0.
    m.Mem().Add(&ref->Window(), [ref] { return ref->WindowRange(); });
    out[j] = ref;
  }
  return out;
}

}  // namespace sim::hw
