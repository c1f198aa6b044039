// Microsecond delay on the hub's 24-bit ACPI power-management timer (3.579545 MHz).
#pragma once
#include <cstdint>

#include "firmware/include/pi_base.h"
#include "firmware/platform/math64.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/acpi.h"
#include "firmware/platform/registers/lpc_bridge.h"

namespace fwlib {

inline constexpr std::uint32_t kPmTimerMask = regs::acpi::kPmTimerMask;

// How many timer reads a delay may make. Assumption: one I/O read of the timer crosses to the hub
// and takes about a microsecond on real hardware, never less than a quarter of one; a live timer
// therefore covers n us in at most 4 x n reads, plus a few for the tick boundaries at either end.
// A timer that has not covered the delay within that many reads is dead, stuck or not there, and
// the delay ends after at most 4 x n + 64 reads: in real time a small multiple of what was asked.
inline constexpr std::uint32_t kTimerReadsPerMicrosecond = 4;
inline constexpr std::uint32_t kTimerReadsExtra = 64;
constexpr std::uint64_t TimerReadBudget(std::uint32_t microseconds) {
  return static_cast<std::uint64_t>(microseconds) * kTimerReadsPerMicrosecond + kTimerReadsExtra;
}

// Timer ticks for a delay, 358 per 100 us. Widened to 64 bits so that long delays stay long
// instead of wrapping in 32-bit arithmetic. Split at whole hundreds of microseconds so that only
// 32-bit divisions remain: a 64-bit one would need the compiler's runtime helper, which the
// image does not link, as soon as a delay is not a compile-time constant.
constexpr std::uint64_t PmTimerTicksFor(std::uint32_t microseconds) {
  return static_cast<std::uint64_t>(microseconds / 100) * 358 + (microseconds % 100) * 358 / 100;
}
static_assert(PmTimerTicksFor(1) == 3 && PmTimerTicksFor(100) == 358 && PmTimerTicksFor(199) == 712);
static_assert(PmTimerTicksFor(0xFFFFFFFFu) == 0xFFFFFFFFull * 358 / 100);

// The base of the ACPI I/O block from the 16-bit ACPI base register, or 0 when the value cannot be
// a base the bridge decodes. Bits 6:1 read 0 on the hardware (the block is 128-byte aligned), so a
// value with any of them set is not the register: all ones is a configuration read nobody
// answered (the timer port would become 0xFFFC + 8, port 0x0004, a DMA register); a base of 0 is
// no block. The base is bits 15:7 of a 16-bit read, so it lies inside the 16-bit I/O space with
// its timer, 0xFF88 at the highest.
constexpr std::uint16_t PmTimerBlock(std::uint16_t pmBaseRegister) {
  if ((pmBaseRegister & regs::lpc::kPmBaseZeroBits) != 0) return 0;
  return static_cast<std::uint16_t>(pmBaseRegister & regs::lpc::kPmBaseBlock);
}
static_assert(PmTimerBlock(0x1801) == 0x1800 && PmTimerBlock(0x1800) == 0x1800 && PmTimerBlock(0xFFFF) == 0);
static_assert(PmTimerBlock(0x0000) == 0 && PmTimerBlock(0x0001) == 0 && PmTimerBlock(0x1805) == 0);

// Cfg is the module's way into configuration space (a reg::Verbs over a pci bus); it reads the
// ACPI I/O base from the LPC bridge afresh on every call.
//
// EFI_SUCCESS: the time passed on the timer. EFI_UNSUPPORTED: the ACPI base does not decode, so
// there is no timer and no port is read. EFI_DEVICE_ERROR: the timer did not cover the time within
// TimerReadBudget reads (see there). A wait that gets an error knows that its delays do not
// measure time and counts its polls alone.
template <class Cfg>
[[nodiscard]] EFI_STATUS DelayMicroseconds(std::uint32_t microseconds) {
  if (microseconds == 0) return EFI_SUCCESS;
  const std::uint16_t block = PmTimerBlock(Cfg::Read(regs::lpc::Function(), regs::lpc::kPmBase16));
  if (block == 0) return EFI_UNSUPPORTED;
  const auto port = reg::Io::At(block, regs::acpi::kPmTimer);
  std::uint64_t readsLeft = TimerReadBudget(microseconds) - 1;
  const std::uint32_t start = reg::Io::Read32(port) & kPmTimerMask;
  const std::uint64_t endFull = start + PmTimerTicksFor(microseconds) + 1;
  std::uint64_t wraps = ShiftRight64(endFull, 24);
  const std::uint32_t end = static_cast<std::uint32_t>(endFull) & kPmTimerMask;
  std::uint32_t last = start;
  for (;;) {
    if (wraps == 0 && end <= last) return EFI_SUCCESS;
    if (readsLeft == 0) return EFI_DEVICE_ERROR;  // bound: TimerReadBudget, see there
    --readsLeft;
    const std::uint32_t now = reg::Io::Read32(port) & kPmTimerMask;
    if (now < last) {
      if (wraps == 0) return EFI_SUCCESS;
      --wraps;
    }
    last = now;
  }
}

}  // namespace fwlib
