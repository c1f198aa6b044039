// The hub's sideband mailbox in the root-complex block (Rcba + 0x2300 .. + 0x23FF): address
// (+ 0x30), data (+ 0x34), command/status (+ 0x38: opcode 15:8, status 2:1, busy/start bit 0)
// and byte enables (+ 0x3A), in front of the machine's sideband register space. A command
// started by writing bit 0 completes after a delay: a read (opcode 0x06) loads the data register
// from the sideband space, a write (0x07) stores it there. Addresses the board names answer with
// an error status; a board can make the mailbox never finish. Every completed command shows in
// the trace in the sideband space, so reports and `get` show the registers it reached.
// The rest of the 256 bytes is plain storage (the fixed settings next to the mailbox).
#pragma once
#include <set>
#include <vector>

#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace sbmail {
inline constexpr std::uint32_t kBlockOffset = 0x2300;  // from Rcba
inline constexpr std::uint32_t kBlockSize = 0x100;
inline constexpr std::uint32_t kAddress = 0x30, kData = 0x34, kCommand = 0x38, kEnables = 0x3A;
inline constexpr std::uint32_t kBusy = 0x01, kStatusMask = 0x06, kStatusError = 0x02;
inline constexpr std::uint8_t kOpRead = 0x06, kOpWrite = 0x07;
}  // namespace sbmail

class SidebandMailbox : public RegisterBlockDevice {
 public:
  explicit SidebandMailbox(Machine& m);

  void SetLatencyNs(std::uint64_t ns) { latencyNs_ = ns; }
  void SetStuckBusy(bool stuck) { stuckBusy_ = stuck; }
  void AddErrorAddress(std::uint32_t address) { errorAddresses_.insert(address); }
  std::uint64_t Commands() const { return commands_; }

 private:
  void Start();
  void Complete();

  Machine& m_;
  std::uint64_t latencyNs_ = 300;
  bool stuckBusy_ = false;
  std::set<std::uint32_t> errorAddresses_;
  std::uint64_t commands_ = 0;
  TimedEvent completion_;
};

struct SidebandSettings {
  std::uint64_t latencyNs = 300;
  bool stuckBusy = false;
  std::vector<std::uint32_t> errorAddresses;
};
// Board section "hub.sideband": latency_ns, stuck_busy, error_addresses.
SidebandMailbox& AddSidebandMailbox(Machine& m, const SidebandSettings& settings);

}  // namespace sim::hw
