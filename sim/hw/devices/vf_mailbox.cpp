/*
 * Runs a mailbox held in the single value reg_. A write with the run bit set starts a timed event,
 * and Complete later decodes that same value and replaces it with the code and answer. CpuWrite
 * drops writes while the run bit is set, so the command cannot change before it is decoded.
 * Domains count from 1 in commands and from 0 in the arrays, hence the range check before each
 * lookup by a commanded domain.
 */
#include "sim/hw/devices/vf_mailbox.h"

#include <cstdlib>

namespace sim::hw {

using namespace vfmail;

namespace {
constexpr std::uint32_t kTargetShift = 8, kTargetMask = 0xFFF, kModeBit = 20, kOffsetShift = 21, kOffsetMask = 0x7FF;
}  // namespace

std::uint32_t VfDomainSettings::Word() const {
  // Going through uint16_t and the mask keeps a negative offset inside its 11 bits: -1 becomes
  // 0x7FF and lands as 0xFFE00000.
  return maxRatio | std::uint32_t(targetUnits & kTargetMask) << kTargetShift | std::uint32_t(voltageMode & 1) << kModeBit |
         (std::uint32_t(std::uint16_t(offsetUnits)) & kOffsetMask) << kOffsetShift;
}

VfDomainSettings VfDomainSettings::FromWord(std::uint32_t data) {
  VfDomainSettings s;
  s.maxRatio = std::uint8_t(data & 0xFF);
  s.targetUnits = std::uint16_t(data >> kTargetShift & kTargetMask);
  s.voltageMode = std::uint8_t(data >> kModeBit & 1);
  const std::uint32_t offset = data >> kOffsetShift & kOffsetMask;
  // Sign extension from bit 10: 0x7FF gives 2047 - 2048 = -1, 0x400 gives -1024, and 0x3FF stays
  // 1023.
  s.offsetUnits = std::int16_t(offset & 0x400 ? std::int32_t(offset) - 0x800 : std::int32_t(offset));
  return s;
}

std::int32_t VfUnitsFromMv(std::int32_t mv) {
  // Rounding works on the magnitude so both signs round alike: -50 mV gives (51200 + 500) / 1000 =
  // 51, returned as -51.
  const std::int32_t magnitude = (std::abs(mv) * 1024 + 500) / 1000;
  return mv < 0 ? -magnitude : magnitude;
}

std::int32_t VfMvFromUnits(std::int32_t units) {
  const std::int32_t magnitude = (std::abs(units) * 1000 + 512) / 1024;
  return units < 0 ? -magnitude : magnitude;
}

VfMailbox::VfMailbox(Machine& m, const VfMailboxSettings& settings)
    : m_(m), board_(settings), completion_(m.Clock()) {
  for (unsigned d = 1; d <= kDomains; ++d) current_[d - 1] = atStart_[d - 1] = board_.domains[d - 1].settings;
  m.SetMsrHandler(kMsr, &port_);
  Show();
  // After the machine has put its MSRs back, so that the register shows the reset state.
  m.OnPlatformReset([this](ResetKind kind) { Reset(kind); });
}

void VfMailbox::Reset(ResetKind kind) {
  // Cancelled first, or the old command would later complete into the cleared register.
  completion_.Cancel();
  reg_ = 0;
  unsteady_ = false;
  if (kind != ResetKind::Warm)
    for (unsigned d = 1; d <= kDomains; ++d) current_[d - 1] = board_.domains[d - 1].settings;
  // Must follow the restore above: after a warm reset this snapshot holds what earlier writes
  // left, otherwise the board's settings.
  atStart_ = current_;
  writes_.clear();
  commands_ = 0;
  bootStartNs_ = m_.Clock().NowNs();
  Show();
}

std::uint64_t VfMailbox::CpuRead() {
  if (!unsteady_ || (reg_ & kRunBusy)) return reg_;
  // A register that moves between readings: bits 55:40 and 15:0 change with every read, so two
  // readings never agree in either half; the run bit and the completion code stay.
  unsteadyReads_ = (unsteadyReads_ + 1) & 0xFFFF;
  // A counter of 0 would leave the answer unaltered, so the wrap goes from 0xFFFF to 1.
  if (unsteadyReads_ == 0) unsteadyReads_ = 1;
  return reg_ ^ (std::uint64_t(unsteadyReads_) << 40 | unsteadyReads_);
}

std::uint64_t VfMailbox::CpuWrite(std::uint64_t value) {
  if (reg_ & kRunBusy) return reg_;  // a command runs: the write is lost
  reg_ = value;
  unsteady_ = false;
  if (value & kRunBusy) {
    ++commands_;
    const unsigned domain = unsigned(value >> 40) & 0xFF;
    std::uint64_t busyNs = board_.busyNs;
    // A domain time of 0, or a domain outside 1 to 5, uses the mailbox's time; the bad domain is
    // answered only in Complete.
    if (domain >= 1 && domain <= kDomains && board_.domains[domain - 1].busyNs) busyNs = board_.domains[domain - 1].busyNs;
    // With no event scheduled the run bit stays set, and every write is dropped until Reset.
    if (!board_.staysBusy) completion_.In(busyNs, [this] { Complete(); });
  }
  return reg_;
}

void VfMailbox::Complete() {
  const std::uint32_t command = std::uint32_t(reg_ >> 32);
  const std::uint32_t dataIn = std::uint32_t(reg_);
  const std::uint8_t op = std::uint8_t(command & 0xFF);
  const unsigned domain = command >> 8 & 0xFF;
  std::uint8_t code = 0;
  std::uint32_t data = 0;
  const bool known = op == kReadCapabilities || op == kReadSettings || op == kWriteSettings;
  const bool hasDomain = domain >= 1 && domain <= kDomains && board_.domains[domain - 1].present;
  // The command is checked before the domain, so an unknown command for an absent domain answers
  // kCodeUnknownCommand.
  if (!known) {
    code = kCodeUnknownCommand;
  } else if (!hasDomain) {
    code = kCodeNoSuchDomain;
  } else {
    const VfDomainSpec& spec = board_.domains[domain - 1];
    VfDomainSettings& now = current_[domain - 1];
    switch (op) {
      case kReadCapabilities:
        code = spec.readCapabilitiesCode;
        if (code == 0) data = spec.capMaxRatio | std::uint32_t(spec.capBits & 0x7) << 8;
        break;
      case kReadSettings:
        code = spec.readSettingsCode;
        if (code == 0) data = now.Word();
        break;
      case kWriteSettings:
        code = spec.writeSettingsCode;
        // The data word is echoed and the write recorded even when the code refuses it; only code
        // 0 changes the settings.
        data = dataIn;
        if (code == 0) now = VfDomainSettings::FromWord(dataIn);
        writes_.push_back({std::uint8_t(domain), dataIn, code, m_.Clock().NowNs()});
        break;
      default: break;
    }
    unsteady_ = spec.unsteady;
  }
  // Replacing the whole high half also drops the run bit: code 2 with data 0 leaves
  // 0x0000000200000000.
  reg_ = std::uint64_t(code) << 32 | data;
  Show();
}

VfMailbox& AddVfMailbox(Machine& m, const VfMailboxSettings& settings) { return m.Own<VfMailbox>(m, settings); }

}  // namespace sim::hw
