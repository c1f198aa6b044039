/*
 * Runs sideband reads and writes that software starts through the command register. The write hook
 * calls Start, which sets busy and schedules Complete after the configured latency; Complete moves
 * the data between the registers and the machine's sideband space, records the access and clears
 * busy. AddSidebandMailbox applies the board's settings and maps the block.
 */
#include "sim/hw/devices/sideband_mailbox.h"

namespace sim::hw {

using namespace sbmail;

SidebandMailbox::SidebandMailbox(Machine& m)
    : RegisterBlockDevice("sideband-mailbox", kBlockSize), m_(m), completion_(m.Clock()) {
  const RegisterSpec regs[] = {
      {kAddress, 4, 0, 0, 0, "SBI_ADDR"},
      {kData, 4, 0, 0, 0, "SBI_DATA"},
      // Busy and the completion status belong to the hardware; software sets bit 0 to start.
      {kCommand, 2, 0, kBusy | kStatusMask, 0, "SBI_STAT"},
      {kEnables, 2, 0, 0, 0, "SBI_RID"},
  };
  Regs().Define(regs);
  // Only a write that carries a one in bit 0 of the command register starts a command; one that
  // comes while a command runs is lost.
  Regs().OnWrite(kCommand, [this](const RegisterWrite& w) {
    // `before` holds the register as it was ahead of this write, so it tells whether a command was
    // already running.
    if (w.Set(kBusy) && !(w.before & kBusy)) Start();
  });
}

void SidebandMailbox::Start() {
  ++commands_;
  // The previous command's status goes first, so an old error cannot show up as this one's result.
  Regs().ClearBits(kCommand, 1, kStatusMask);
  Regs().SetBits(kCommand, 1, kBusy);
  if (stuckBusy_) return;  // never finishes
  completion_.In(latencyNs_, [this] { Complete(); });
}

void SidebandMailbox::Complete() {
  // Address, opcode and data are taken now, not in Start, so they must stay unchanged while busy
  // is set.
  const std::uint32_t address = Regs().Get(kAddress, 4);
  // For example, 0x1200000C selects port 0x12, offset 0x000C; bits 23:16 are left out here, but
  // the error lookup compares the full address.
  const unsigned port = address >> 24, offset = address & 0xFFFF;
  const std::uint8_t opcode = std::uint8_t(Regs().Get(kCommand, 2) >> 8);
  const std::uint64_t sbAddress = std::uint64_t(port) << 16 | offset;
  bool ok = errorAddresses_.count(address) == 0 && (opcode == kOpRead || opcode == kOpWrite);
  if (ok && opcode == kOpRead) {
    const std::uint32_t v = m_.Sideband().Get(port, offset);
    Regs().Set(kData, 4, v);
    m_.Tracer().Record(m_.Clock().NowNs(), Space::Sideband, Dir::Read, sbAddress, 4, v, AccessStatus::Ok);
  } else if (ok) {
    const std::uint32_t v = Regs().Get(kData, 4);
    m_.Sideband().Set(port, offset, v);
    m_.Tracer().Record(m_.Clock().NowNs(), Space::Sideband, Dir::Write, sbAddress, 4, v, AccessStatus::Ok);
  } else {
    m_.Tracer().Record(m_.Clock().NowNs(), Space::Sideband, opcode == kOpWrite ? Dir::Write : Dir::Read, sbAddress, 4,
                       Regs().Get(kData, 4), AccessStatus::DeviceError);
    Regs().SetBits(kCommand, 1, kStatusError);
  }
  // Busy drops last, once data and status are in place.
  Regs().ClearBits(kCommand, 1, kBusy);
}

SidebandMailbox& AddSidebandMailbox(Machine& m, const SidebandSettings& s) {
  auto& mb = m.Own<SidebandMailbox>(m);
  mb.SetLatencyNs(s.latencyNs);
  mb.SetStuckBusy(s.stuckBusy);
  for (std::uint32_t a : s.errorAddresses) mb.AddErrorAddress(a);
  m.AttachAt(m.Mem(), decoder::kRcba, mb, kBlockOffset, kBlockSize, kPriorityRegisterWindow);
  return mb;
}

}  // namespace sim::hw
