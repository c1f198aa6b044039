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
  // The counter's two halves read from the clock.
  Regs().OnRead(kCounter, [this](std::uint32_t) { return std::uint32_t(CounterAt(clock_.NowNs())); });
  Regs().OnRead(kCounter + 4, [this](std::uint32_t) { return std::uint32_t(CounterAt(clock_.NowNs()) >> 32); });
  Regs().OnWrite(kConfiguration, [this](const RegisterWrite& w) {
    const std::uint64_t now = clock_.NowNs();
    if (w.Fell(1)) startCount_ = CountAt(now, true);  // stopping freezes the count where it is
    else if (w.Rose(1)) startNs_ = now;
  });
  // The counter is writable while stopped.
  auto counterWritten = [this](const RegisterWrite&) {
    if (!Running()) startCount_ = std::uint64_t(Regs().Get(kCounter + 4, 4)) << 32 | Regs().Get(kCounter, 4);
  };
  Regs().OnWrite(kCounter, counterWritten);
  Regs().OnWrite(kCounter + 4, counterWritten);
}

std::uint64_t Hpet::CountAt(std::uint64_t ns, bool running) const {
  if (!running) return startCount_;
  // Elapsed femtoseconds (ns x 10^6) over the period, split so that no run length overflows.
  const std::uint64_t elapsed = ns - startNs_;
  const std::uint64_t ticks = elapsed / kPeriodFs * 1'000'000u + elapsed % kPeriodFs * 1'000'000u / kPeriodFs;
  return startCount_ + ticks;
}

void Hpet::PlatformReset(ResetKind kind) {
  RegisterBlockDevice::PlatformReset(kind);
  startNs_ = startCount_ = 0;
}

Hpet& AddHpet(Machine& m) {
  auto& dev = m.Own<Hpet>(m.Clock());
  m.AttachAt(m.Mem(), decoder::kHpet, dev, 0, 0, kPriorityDevice);
  return dev;
}

}  // namespace sim::hw
