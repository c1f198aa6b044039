#include "sim/hw/devices/acpi_block.h"

namespace sim::hw {

using namespace acpi;

AcpiBlock::AcpiBlock(const VirtualClock& clock) : RegisterBlockDevice("acpi", lpc::kAcpiSize), clock_(clock) {
  Regs().Define({kPmTimer, 4, 0, 0xFFFFFFFF, 0, "PM1_TMR"});
}

std::uint32_t AcpiBlock::PmTimerAt(std::uint64_t ns) {
  // Split so the product stays within 64 bits for any run length.
  const std::uint64_t seconds = ns / 1'000'000'000ull, rest = ns % 1'000'000'000ull;
  const std::uint64_t ticks = seconds * kPmTimerHz + rest * kPmTimerHz / 1'000'000'000ull;
  return std::uint32_t(ticks & 0xFFFFFF);
}

std::uint32_t AcpiBlock::Overlay(std::uint32_t offset, unsigned width, std::uint32_t stored) const {
  // Bytes of the timer that this access covers come from the clock.
  const std::uint32_t timer = PmTimerAt(clock_.NowNs());
  std::uint32_t v = stored;
  for (unsigned i = 0; i < width; ++i) {
    const std::uint32_t o = offset + i;
    if (o >= kPmTimer && o < kPmTimer + 4) {
      const std::uint32_t byte = (timer >> (8 * (o - kPmTimer))) & 0xFF;
      v = (v & ~(0xFFu << (8 * i))) | byte << (8 * i);
    }
  }
  return v;
}

void AcpiBlock::OnRead(std::uint32_t offset, unsigned width, std::uint32_t& value) { value = Overlay(offset, width, value); }

std::uint32_t AcpiBlock::PeekValue(std::uint32_t offset, unsigned width) const {
  return Overlay(offset, width, Regs().Get(offset, width));
}

AcpiBlock& AddAcpiBlock(Machine& m, const LpcBridge& lpc) {
  auto& acpi = m.Own<AcpiBlock>(m.Clock());
  m.Io().Add(&acpi, [&lpc] { return lpc.AcpiRange(); });
  return acpi;
}

}  // namespace sim::hw
