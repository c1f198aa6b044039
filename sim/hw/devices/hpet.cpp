#include "sim/hw/devices/hpet.h"

namespace sim::hw {

using namespace hpet;

Hpet::Hpet(const VirtualClock& clock) : RegisterBlockDevice("hpet", kWindowSize), clock_(clock) {
  const RegisterSpec regs[] = {
      // revision 1, 8 timers, 64-bit counter, legacy routing capable
      {kCapabilities, 4, 0x0C0DA701, 0xFFFFFFFF, 0, "GCAP_ID"},
      {kPeriod, 4, kPeriodFs, 0xFFFFFFFF, 0, "GCAP_PERIOD"},
      // bit 0 enable, bit 1 legacy routing
      {kConfiguration, 4, 0, 0xFFFFFFFC, 0, "GEN_CONF"},
      {kInterruptStatus, 4, 0, 0xFFFFFF00, 0x000000FF, "GINTR_STA"},
      {kCounter, 4, 0, 0, 0, "MAIN_CNT"},
      {kCounter + 4, 4, 0, 0, 0, "MAIN_CNT_HI"},
  };
  Regs().Define(regs);
}

std::uint64_t Hpet::CounterAt(std::uint64_t ns) const {
  if (!Running()) return startCount_;
  // Elapsed femtoseconds (ns x 10^6) over the period, split so that no run length overflows.
  const std::uint64_t elapsed = ns - startNs_;
  const std::uint64_t ticks = elapsed / kPeriodFs * 1'000'000u + elapsed % kPeriodFs * 1'000'000u / kPeriodFs;
  return startCount_ + ticks;
}

std::uint32_t Hpet::Overlay(std::uint32_t offset, unsigned width, std::uint32_t stored) const {
  if (offset + width <= kCounter || offset >= kCounter + 8) return stored;
  const std::uint64_t count = CounterAt(clock_.NowNs());
  std::uint32_t v = stored;
  for (unsigned i = 0; i < width; ++i) {
    const std::uint32_t o = offset + i;
    if (o < kCounter || o >= kCounter + 8) continue;
    const std::uint32_t byte = std::uint32_t(count >> (8 * (o - kCounter))) & 0xFF;
    v = (v & ~(0xFFu << (8 * i))) | byte << (8 * i);
  }
  return v;
}

void Hpet::OnRead(std::uint32_t offset, unsigned width, std::uint32_t& value) { value = Overlay(offset, width, value); }

std::uint32_t Hpet::PeekValue(std::uint32_t offset, unsigned width) const {
  return Overlay(offset, width, Regs().Get(offset, width));
}

void Hpet::OnWrite(std::uint32_t offset, unsigned width, std::uint32_t written, std::uint32_t before) {
  const std::uint64_t now = clock_.NowNs();
  if (offset <= kConfiguration && offset + width > kConfiguration) {
    const bool wasRunning = (before & 1) != 0 && offset == kConfiguration;
    if (wasRunning && !Running()) {
      // Stopping freezes the count where it is.
      Regs().Set(kConfiguration, 4, Regs().Get(kConfiguration, 4) | 1);
      startCount_ = CounterAt(now);
      Regs().Set(kConfiguration, 4, Regs().Get(kConfiguration, 4) & ~1u);
    } else if (!wasRunning && Running()) {
      startNs_ = now;
    }
  }
  if (offset < kCounter + 8 && offset + width > kCounter && !Running()) {
    // The counter is writable while stopped.
    startCount_ = std::uint64_t(Regs().Get(kCounter + 4, 4)) << 32 | Regs().Get(kCounter, 4);
  }
}

void Hpet::PlatformReset(bool cold) {
  RegisterBlockDevice::PlatformReset(cold);
  startNs_ = startCount_ = 0;
}

Hpet& AddHpet(Machine& m, const RcbaControl& rcba) {
  auto& dev = m.Own<Hpet>(m.Clock());
  m.Mem().Add(&dev, [&rcba] {
    const std::uint32_t control = rcba.Reg(rcbactl::kHpetControl, 4);
    return Range{kWindowBase + 0x1000 * (control & 3), kWindowSize, (control & 0x80) != 0};
  });
  return dev;
}

}  // namespace sim::hw
