// The high-precision event timer. It decodes at one of four 4 KiB pages from 0xFED00000, chosen
// by bits 1:0 of Rcba + 0x3404 and enabled by bit 7 there. Capabilities and period are read-only;
// the main counter runs from the virtual clock while the enable bit (configuration word + 0x10,
// bit 0) is set, at the period the capabilities give.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/rcba_control.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace hpet {
inline constexpr std::uint32_t kWindowBase = 0xFED00000, kWindowSize = 0x400;
inline constexpr std::uint32_t kCapabilities = 0x00, kPeriod = 0x04, kConfiguration = 0x10, kInterruptStatus = 0x20,
                               kCounter = 0xF0;
inline constexpr std::uint32_t kPeriodFs = 69841279;  // 14.31818 MHz
}  // namespace hpet

class Hpet : public RegisterBlockDevice {
 public:
  explicit Hpet(const VirtualClock& clock);
  // Counter value at a virtual time (64 bits).
  std::uint64_t CounterAt(std::uint64_t ns) const { return CountAt(ns, Running()); }
  void PlatformReset(ResetKind kind) override;

 private:
  bool Running() const { return (Regs().Get(hpet::kConfiguration, 4) & 1) != 0; }
  std::uint64_t CountAt(std::uint64_t ns, bool running) const;
  const VirtualClock& clock_;
  std::uint64_t startNs_ = 0, startCount_ = 0;
};

// Attaches at the decoder the device-control registers declare (Rcba + 0x3404).
Hpet& AddHpet(Machine& m);

}  // namespace sim::hw
