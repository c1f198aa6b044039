// The hub's integrated LAN controller, 0:25.0, with its 32 KiB memory window at BAR0. The word at + 0x5B54 of the window comes from the board: bit 15 set means
// that turning the controller off must be followed by a platform reset.
//
// Whether the controller is there is decided at each platform reset by the LAN-disable bit of
// Rcba + 0x3414: set, the function is hidden (reads all ones, writes are dropped) until a reset
// that finds the bit clear.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/rcba_control.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace lan {
inline constexpr unsigned kDevice = 25;
inline constexpr std::uint32_t kBarSize = 0x8000, kWindowSize = 0x8000;
inline constexpr std::uint32_t kResetWord = 0x5B54;
}  // namespace lan

class LanController : public PciFunction {
 public:
  LanController(const PciIdentity& id, const Signal& lanDisable, Signal& disabledAtReset);

  void PlatformReset(ResetKind kind) override;

  RegisterBlockDevice& Window() { return window_; }
  Range WindowRange() const;

 private:
  bool DisabledByHub() const { return lanDisable_.Level(); }
  const Signal& lanDisable_;
  RegisterBlockDevice window_;
  // What the hub saw of the LAN-disable bit as it came out of the last reset.
  Signal& disabledAtReset_;
};

// Board section "lan": present (default true), word_5b54 (default 0x0000).
struct LanSettings {
  bool present = true;
  std::uint16_t word5b54 = 0x0000;
};
LanController* AddLanController(Machine& m, const LpcBridge& lpc, const LanSettings& settings);

}  // namespace sim::hw
