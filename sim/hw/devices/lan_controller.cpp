/*
 * Models a PCI function whose visibility follows a hub disable bit sampled at construction and at
 * each platform reset. Changing the bit in between has no effect until the next reset. The memory
 * window is a separate device, mapped through a range worked out from BAR0 and the function's
 * visibility.
 */
#include "sim/hw/devices/lan_controller.h"

#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

using namespace lan;

LanController::LanController(const PciIdentity& id, const Signal& lanDisable, Signal& disabledAtReset)
    : PciFunction("lan", id), lanDisable_(lanDisable), window_("lan-window", kWindowSize), disabledAtReset_(disabledAtReset) {
  disabledAtReset_.Drive(DisabledByHub());
  HiddenWhile(disabledAtReset_, true);
  DefineBar(0, kBarSize, 0x0);
  DefineBar(1, 0x1000, 0x0);
  DefineBar(2, 0x20, 0x1);
  // Read-only to software, so the board's value has to come in through Poke.
  window_.Regs().Define({kResetWord, 2, 0x0000, 0xFFFF, 0, "RESET_WORD"});
}

void LanController::PlatformReset(ResetKind kind) {
  PciFunction::PlatformReset(kind);
  window_.PlatformReset(kind);
  // The hub reads the bit as it comes out of reset; the block has been reset before its functions.
  disabledAtReset_.Drive(DisabledByHub());
}

Range LanController::WindowRange() const {
  // A base of 0 counts as unplaced, which keeps the window off address 0 even with decoding on.
  return {BarBase(0), kWindowSize, Visible() && BarDecodes(0) && BarBase(0) != 0};
}

LanController* AddLanController(Machine& m, const LpcBridge& lpc, const LanSettings& s) {
  if (!s.present) return nullptr;
  auto fn = std::make_unique<LanController>(HubFunctionIdentity(lpc, 0x3B, 0x020000), m.Signals()[signals::kHubLanDisabled],
                                            m.Signals()["hub.lan.disabled_at_reset"]);
  // Taken before the move below hands ownership to the PCI root.
  LanController* lan = fn.get();
  lan->Window().Poke(kResetWord, 2, s.word5b54);
  m.Pci().AttachRoot(kDevice, 0, std::move(fn));
  m.Mem().Add(&lan->Window(), [lan] { return lan->WindowRange(); });
  return lan;
}

}  // namespace sim::hw
