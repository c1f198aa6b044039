// The agent command mailbox at MchBar + 0x6C00 (command and status: bit 31 busy, low 16 bits
// status, 0x40 done) and + 0x6C04 (data), in front of two register spaces A and B (the machine's
// Mailbox space, locations mbx:a:ADDRESS and mbx:b:ADDRESS). Writing a command with bit 31 set
// starts it; busy reads 1 for `busyNs`, then the command is carried out and the status reads
// 0x40, or another value for a command the mailbox refuses.
//
// An access is four commands, each with its data word: open (data: the access code), select
// (command: the select value, data: the address), transfer (command: the transfer code of the
// select; the data register then holds the value read, or the value written is stored), close
// (data: the access code). The processor decides the command set: at CpuFamily306C0 stepping 1,
// open 1 and close 2, selects 0x20/0x21 (space A, read/write, access code 6/7, transfer 6/7) and
// 0x22/0x23 (space B, codes 8/9, transfers 6/7); on every other processor open 2 and close 3,
// selects 0x15/0x16 (space B, codes 3/4, transfers 7/8). A command out of this order, or of the
// other processor's set, is refused and changes nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/hw/device.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace agent_mailbox {
inline constexpr std::uint32_t kOffset = 0x6C00, kSize = 8;
inline constexpr std::uint32_t kCommand = 0x0, kData = 0x4;
inline constexpr std::uint32_t kBusy = 0x80000000;
inline constexpr std::uint32_t kStatusMask = 0xFFFF;
inline constexpr std::uint32_t kDone = 0x40, kRefused = 0x01;
}  // namespace agent_mailbox

struct AgentMailboxSettings {
  bool firstSet = false;          // the processor is CpuFamily306C0 stepping 1
  std::uint64_t busyNs = 300;     // how long each command keeps the busy bit
  bool stuckBusy = false;         // fault: busy never clears
  bool neverDone = false;         // fault: commands finish without the done status
};

// What the mailbox did, for the report.
struct AgentMailboxLog {
  unsigned commands = 0;   // commands started
  unsigned refused = 0;    // commands refused (out of order, unknown)
  unsigned reads = 0, writes = 0;
};

class AgentMailbox : public RegisterBlockDevice {
 public:
  AgentMailbox(Machine& m, const AgentMailboxSettings& settings);
  const AgentMailboxLog& Log() const { return log_; }
  void PlatformReset(ResetKind kind) override;

 private:
  enum class Phase : std::uint8_t { Idle, Opened, Selected, Transferred };
  void Start();
  void Complete();
  bool Execute(std::uint32_t command, std::uint32_t data);

  Machine& m_;
  AgentMailboxSettings settings_;
  TimedEvent completion_;
  Phase phase_ = Phase::Idle;
  std::uint32_t command_ = 0;  // the command being carried out
  std::uint32_t code_ = 0, address_ = 0;
  std::uint8_t select_ = 0;
  AgentMailboxLog log_;
};

// Attached on the "MchBar" decoder at + 0x6C00 over the plain block.
AgentMailbox& AddAgentMailbox(Machine& m, const AgentMailboxSettings& settings);

}  // namespace sim::hw
