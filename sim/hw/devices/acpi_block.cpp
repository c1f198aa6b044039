#include "sim/hw/devices/acpi_block.h"

namespace sim::hw {

using namespace acpi;

AcpiBlock::AcpiBlock(const VirtualClock& clock, Signal& portDisablesWritable)
    : RegisterBlockDevice("acpi", 0x100), clock_(clock), portDisablesWritable_(portDisablesWritable) {
  constexpr Well kResumeWell = Well::Resume;
  const RegisterSpec regs[] = {
      // Status bits clear by writing one: timer overflow, bus master, global, power button, RTC,
      // power-button override, PCIe wake, wake.
      {kPm1Status, 2, 0x0000, 0x0000, 0xCD31, "PM1_STS", kResumeWell},
      {kPm1Enable, 2, 0x0000, 0x0000, 0, "PM1_EN", kResumeWell},
      {kPm1Control, 4, 0x00000000, 0x00000000, 0, "PM1_CNT", kResumeWell},
      {kPmTimer, 4, 0, 0xFFFFFFFF, 0, "PM1_TMR"},
      {kGpe0Status, 4, 0, 0, 0xFFFFFFFF, "GPE0_STS", kResumeWell},
      {kGpe0Status + 4, 4, 0, 0, 0xFFFFFFFF, "GPE0_STS_HI", kResumeWell},
      {kGpe0Enable, 4, 0, 0, 0, "GPE0_EN", kResumeWell},
      {kGpe0Enable + 4, 4, 0, 0, 0, "GPE0_EN_HI", kResumeWell},
      {kSmiEnable, 4, 0, 0, 0, "SMI_EN"},
      {kSmiStatus, 4, 0, 0, 0xFFFFFFFF, "SMI_STS"},
      {kAltGpSmiEnable, 2, 0, 0, 0, "ALT_GP_SMI_EN"},
      {kAltGpSmiStatus, 2, 0, 0, 0xFFFF, "ALT_GP_SMI_STS"},
      {kUsbPortDisableControl, 2, 0, 0, 0, "USB_PDO_WRITE_CONTROL"},
      // Series 2 keeps its general-purpose events in four dwords further up.
      {kGpe0Status2 + 0x0, 4, 0, 0, 0xFFFFFFFF, "GPE0_STS_31_0", kResumeWell},
      {kGpe0Status2 + 0x4, 4, 0, 0, 0xFFFFFFFF, "GPE0_STS_63_32", kResumeWell},
      {kGpe0Status2 + 0x8, 4, 0, 0, 0xFFFFFFFF, "GPE0_STS_94_64", kResumeWell},
      {kGpe0Status2 + 0xC, 4, 0, 0, 0xFFFFFFFF, "GPE0_STS_127_96", kResumeWell},
      {kGpe0Enable2 + 0x0, 4, 0, 0, 0, "GPE0_EN_31_0", kResumeWell},
      {kGpe0Enable2 + 0x4, 4, 0, 0, 0, "GPE0_EN_63_32", kResumeWell},
      {kGpe0Enable2 + 0x8, 4, 0, 0, 0, "GPE0_EN_94_64", kResumeWell},
      {kGpe0Enable2 + 0xC, 4, 0, 0, 0, "GPE0_EN_127_96", kResumeWell},
  };
  Regs().Define(regs);
  Regs().OnRead(kPmTimer, [this](std::uint32_t) { return PmTimerNow(); });
  Regs().OnWrite(kUsbPortDisableControl, [this](const RegisterWrite&) { DriveSignals(); });
  // The end-of-SMI bit lives in the low byte of SMI_EN and clears itself unless a fault holds it.
  Regs().OnWrite(kSmiEnable, [this](const RegisterWrite&) {
    if (!endOfSmiSticks_) Regs().ClearBits(kSmiEnable, 4, kSmiEnableEndOfSmi);
  });
}

std::uint32_t AcpiBlock::PmTimerAt(std::uint64_t ns) {
  // Split so the product stays within 64 bits for any run length.
  const std::uint64_t seconds = ns / 1'000'000'000ull, rest = ns % 1'000'000'000ull;
  const std::uint64_t ticks = seconds * kPmTimerHz + rest * kPmTimerHz / 1'000'000'000ull;
  return std::uint32_t(ticks & 0xFFFFFF);
}

void AcpiBlock::PlatformReset(ResetKind kind) {
  RegisterBlockDevice::PlatformReset(kind);
  DriveSignals();
}

bool AcpiBlock::Poke(std::uint32_t offset, unsigned width, std::uint32_t value) {
  const bool ok = RegisterBlockDevice::Poke(offset, width, value);
  DriveSignals();
  return ok;
}

std::uint32_t AcpiBlock::PmTimerNow() const {
  const std::uint64_t now = clock_.NowNs();
  // Time that went back (a new clock) wraps the step past 800 as well.
  const std::uint64_t step = now - timerNs_;
  if (step >= 800) {
    // Far from the last reading: start again exactly.
    const std::uint64_t seconds = now / 1'000'000'000ull, rest = now % 1'000'000'000ull;
    const std::uint64_t product = rest * kPmTimerHz;
    timerTicks_ = std::uint32_t(seconds * kPmTimerHz + product / 1'000'000'000ull);
    timerRest_ = std::uint32_t(product % 1'000'000'000ull);
  } else {
    // Under 800 ns the carried remainder stays below 2^32: 32-bit arithmetic is exact.
    const std::uint32_t sum = timerRest_ + std::uint32_t(step) * std::uint32_t(kPmTimerHz);
    timerTicks_ += sum / 1'000'000'000u;
    timerRest_ = sum % 1'000'000'000u;
  }
  timerNs_ = now;
  return timerTicks_ & 0xFFFFFF;
}

void AcpiBlock::RaiseApmSmi() {
  if (!(Regs().Get(kSmiEnable, 4) & kSmiEnableApm)) return;
  Regs().SetBits(kSmiStatus, 4, kSmiStatusApm);
  ++softwareSmis_;
}

ApmPorts::ApmPorts(AcpiBlock& acpi) : RegisterBlockDevice("apm", 2), acpi_(acpi) {
  Regs().Define({0, 1, 0, 0, 0, "APM_CNT"});
  Regs().Define({1, 1, 0, 0, 0, "APM_STS"});
  Regs().OnWrite(0, [this](const RegisterWrite&) { acpi_.RaiseApmSmi(); });
}

AcpiBlock& AddAcpiBlock(Machine& m, const AcpiSettings& s) {
  auto& acpi = m.Own<AcpiBlock>(m.Clock(), m.Signals()[signals::kUsbPortDisablesWritable]);
  acpi.Regs().SetResetValue(kPm1Status, 2, s.pm1Status);
  acpi.Regs().SetResetValue(kPm1Enable, 2, s.pm1Enable);
  acpi.Regs().SetResetValue(kPm1Control, 4, s.pm1Control);
  acpi.SetEndOfSmiSticks(s.endOfSmiSticks);
  m.AttachAt(m.Io(), decoder::kPmBase, acpi, 0, 0, kPriorityDevice);
  m.Io().AddFixed(&m.Own<ApmPorts>(acpi), 0xB2, 2, 1u << 1);
  return acpi;
}

}  // namespace sim::hw
