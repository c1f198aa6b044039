// Microsecond delay on the hub's 24-bit ACPI power-management timer (3.579545 MHz).
#pragma once
#include <cstdint>

#include "firmware/platform/math64.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/acpi.h"
#include "firmware/platform/registers/lpc_bridge.h"

namespace fwlib {

inline constexpr std::uint32_t kPmTimerMask = regs::acpi::kPmTimerMask;
// A timer that has not moved in this many consecutive readings (well over 100 ms on any real
// platform, where it advances every 280 ns) is dead: the delay ends instead of hanging the boot.
inline constexpr std::uint32_t kStuckTimerReadings = 1u << 20;

// Timer ticks for a delay, 358 per 100 us. Widened to 64 bits so that long delays stay long
// instead of wrapping in 32-bit arithmetic. Split at whole hundreds of microseconds so that only
// 32-bit divisions remain: a 64-bit one would need the compiler's runtime helper, which the
// image does not link, as soon as a delay is not a compile-time constant.
constexpr std::uint64_t PmTimerTicksFor(std::uint32_t microseconds) {
  return static_cast<std::uint64_t>(microseconds / 100) * 358 + (microseconds % 100) * 358 / 100;
}
static_assert(PmTimerTicksFor(1) == 3 && PmTimerTicksFor(100) == 358 && PmTimerTicksFor(199) == 712);
static_assert(PmTimerTicksFor(0xFFFFFFFFu) == 0xFFFFFFFFull * 358 / 100);

// Cfg is the module's way into configuration space (a reg::Verbs over a pci bus); it reads the
// ACPI I/O base from the LPC bridge afresh on every call.
template <class Cfg>
void DelayMicroseconds(std::uint32_t microseconds) {
  if (microseconds == 0) return;
  const auto pmBase =
      static_cast<std::uint16_t>(Cfg::Read(regs::lpc::Function(), regs::lpc::kPmBase16) & regs::lpc::kPmBaseAddress);
  const auto port = reg::Io::At(pmBase, regs::acpi::kPmTimer);
  const std::uint32_t start = reg::Io::Read32(port) & kPmTimerMask;
  const std::uint64_t endFull = start + PmTimerTicksFor(microseconds) + 1;
  std::uint64_t wraps = ShiftRight64(endFull, 24);
  const std::uint32_t end = static_cast<std::uint32_t>(endFull) & kPmTimerMask;
  std::uint32_t last = start;
  std::uint32_t unchanged = 0;
  for (;;) {
    if (wraps == 0 && end <= last) return;
    const std::uint32_t now = reg::Io::Read32(port) & kPmTimerMask;
    if (now < last) {
      if (wraps == 0) return;
      --wraps;
    }
    unchanged = (now == last) ? unchanged + 1 : 0;
    if (unchanged >= kStuckTimerReadings) return;  // bound: dead timer, see above
    last = now;
  }
}

}  // namespace fwlib
