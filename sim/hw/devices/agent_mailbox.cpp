/*
 * Models a mailbox with a four-step sequence: open with a code, select an address, transfer the
 * data, close with the same code. A command write starts a delay on the virtual clock; when it
 * ends, Complete runs the command through Execute and puts the status in the command register. The
 * step reached stays in phase_ between commands, so what a command does depends on those accepted
 * before it.
 */
#include "sim/hw/devices/agent_mailbox.h"

#include "sim/hw/devices/agent_blocks.h"
#include "sim/hw/location.h"

namespace sim::hw {

using namespace agent_mailbox;

namespace {

struct Select {
  std::uint8_t select;
  unsigned space;  // 0 A, 1 B
  bool write;
  std::uint8_t code, transfer;
};
constexpr Select kFirstSet[] = {{0x20, 0, false, 6, 6}, {0x21, 0, true, 7, 7}, {0x22, 1, false, 8, 6}, {0x23, 1, true, 9, 7}};
constexpr Select kOtherSet[] = {{0x15, 1, false, 3, 7}, {0x16, 1, true, 4, 8}};

const Select* FindSelect(bool firstSet, std::uint32_t select) {
  if (firstSet) {
    for (const auto& s : kFirstSet)
      if (s.select == select) return &s;
  } else {
    for (const auto& s : kOtherSet)
      if (s.select == select) return &s;
  }
  return nullptr;
}

}  // namespace

AgentMailbox::AgentMailbox(Machine& m, const AgentMailboxSettings& s)
    : RegisterBlockDevice("agent-mailbox", kSize), m_(m), settings_(s), completion_(m.Clock()) {
  // Software writes the command with bit 31 set; the mailbox answers in the same register, the
  // status in the low 16 bits where the command was.
  Regs().Define({kCommand, 4, 0, 0, 0, "MBX_CMD"});
  Regs().Define({kData, 4, 0, 0, 0, "MBX_DATA"});
  Regs().OnWrite(kCommand, [this](const RegisterWrite& w) {
    // Only a change of the busy bit from 0 to 1 starts a command; writing it again while busy
    // leaves command_ as it was.
    if (w.Set(kBusy) && !(w.before & kBusy)) {
      command_ = w.now & ~kBusy;
      Start();
    }
  });
}

void AgentMailbox::PlatformReset(ResetKind kind) {
  RegisterBlockDevice::PlatformReset(kind);
  // A platform reset cancels the pending completion on the clock, so only the sequence has to
  // restart here.
  phase_ = Phase::Idle;
}

void AgentMailbox::Start() {
  ++log_.commands;
  // With no completion scheduled, the busy bit stays set.
  if (settings_.stuckBusy) return;
  completion_.In(settings_.busyNs, [this] { Complete(); });
}

// Data is read when the delay ends, not when the command is written.
void AgentMailbox::Complete() {
  // A mailbox that never reports done carries nothing out either.
  const bool done = !settings_.neverDone && Execute(command_, Regs().Get(kData, 4));
  const std::uint32_t status = done ? kDone : settings_.neverDone ? 0 : kRefused;
  Regs().Set(kCommand, 4, status);
}

bool AgentMailbox::Execute(std::uint32_t command, std::uint32_t data) {
  // Reading space A in the first set takes command 1 with data 6, 0x20 with the address, 6 to
  // fetch, then 2 with data 6.
  const std::uint32_t open = settings_.firstSet ? 1 : 2, close = settings_.firstSet ? 2 : 3;
  const Select* sel = FindSelect(settings_.firstSet, select_);
  bool ok = false;
  switch (phase_) {
    case Phase::Idle:
      ok = command == open;
      if (ok) code_ = data, phase_ = Phase::Opened;
      break;
    case Phase::Opened: {
      const Select* s = FindSelect(settings_.firstSet, command);
      ok = s != nullptr && s->code == code_;
      if (ok) select_ = std::uint8_t(command), address_ = data, phase_ = Phase::Selected;
      break;
    }
    case Phase::Selected:
      ok = sel != nullptr && command == sel->transfer;
      if (!ok) break;
      if (sel->write) {
        m_.Mailbox().Set(sel->space, address_, data);
        ++log_.writes;
      } else {
        Regs().Set(kData, 4, m_.Mailbox().Get(sel->space, address_));
        ++log_.reads;
      }
      {
        const Location loc = Location::Mbx(sel->space, address_);
        // The value is taken from the store after the transfer, so one record serves both
        // directions.
        m_.Tracer().Record(m_.Clock().NowNs(), Space::Mailbox, sel->write ? Dir::Write : Dir::Read, loc.address, 4,
                           m_.Mailbox().Get(sel->space, address_), AccessStatus::Ok);
      }
      phase_ = Phase::Transferred;
      break;
    case Phase::Transferred:
      ok = command == close && data == code_;
      if (ok) phase_ = Phase::Idle;
      break;
  }
  // A refusal leaves phase_ unchanged, so the right command can still follow.
  if (!ok) ++log_.refused;
  return ok;
}

AgentMailbox& AddAgentMailbox(Machine& m, const AgentMailboxSettings& s) {
  auto& mb = m.Own<AgentMailbox>(m, s);
  m.AttachAt(m.Mem(), decoder::kMchBar, mb, kOffset, kSize, kPriorityRegisterWindow);
  return mb;
}

}  // namespace sim::hw
