// The system agent's error-counter function 0:7.0: three counter blocks that count the link
// errors of the graphics-port root ports' lanes, one block per port, for the margin measurement.
// The function is hidden while bit 14 of the host bridge's device enables is clear. Its memory
// base register (0x10, a 64-bit memory BAR with the upper half at 0x14) places a 4 KiB window
// while the command register's memory-decode bit is set; block p sits at + 0x10 × p:
//
//   + 0x00 control: bit 18 resets the block (count to 0, stopped); bit 17 lets it count; bit 20
//          written to block 0 starts the group (no block counts before that, and a reset of
//          block 0 stops the group again);
//   + 0x04 event select: bits 15:8 the event (0xA1: lane errors of a port), bits 1:0 the port;
//   + 0x08 mask word: kept, not interpreted;
//   + 0x0C count: read-only, the errors counted since the block's last reset.
//
// A block counts while the group is started, its count bit is set without the reset bit, and it
// selects lane errors of port 0, 1 or 2. Counting is lazy and follows the virtual clock: the
// stretch since a block's last accounting is accounted when its count is read and whenever what
// it counts changes (its control or event select, an offset on a lane, the port's link), each
// stretch with the lanes as they were during it, numbered as one sample of the lane model so a
// run repeats exactly. Reading never disturbs it: a peek shows what a read would, without
// accounting.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/hw/clock.h"
#include "sim/hw/device.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/link/lane_errors.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace errorcounters {
inline constexpr unsigned kDevice = 7, kFunction = 0, kBlocks = 3;
inline constexpr std::uint32_t kWindowSize = 0x1000;
inline constexpr std::uint32_t kBarHigh = 0x14;
constexpr std::uint32_t Control(unsigned block) { return 0x10 * block + 0x0; }
constexpr std::uint32_t EventSelect(unsigned block) { return 0x10 * block + 0x4; }
constexpr std::uint32_t MaskWord(unsigned block) { return 0x10 * block + 0x8; }
constexpr std::uint32_t Count(unsigned block) { return 0x10 * block + 0xC; }
inline constexpr std::uint32_t kControlReset = 1u << 18, kControlCount = 1u << 17, kControlStartGroup = 1u << 20;
inline constexpr std::uint32_t kEventLaneErrors = 0xA1;
inline constexpr std::uint32_t kEventShift = 8, kEventMask = 0xFFu << kEventShift, kEventPortMask = 0x3;
inline constexpr std::uint32_t kClassOtherSignalProcessing = 0x118000;
}  // namespace errorcounters

// What a block counts: the lanes of a port as they are now (empty: nothing to count, such as a
// port whose link does not run at 8 GT/s), and the model that turns them into errors.
struct ErrorCounterSource {
  std::function<std::vector<link::LaneUnderCount>(unsigned port)> lanes;
  const link::LaneErrorModel* model = nullptr;
};

class ErrorCounters : public PciFunction {
 public:
  ErrorCounters(const PciIdentity& id, VirtualClock& clock);

  void SetSource(ErrorCounterSource source) { source_ = std::move(source); }
  // What a block counts is about to change or has just changed: every block accounts the stretch
  // before now with the lanes as they were, then takes them as they are.
  void LanesChanged();

  RangeDevice& Window() { return window_; }
  Range WindowRange() const;
  // The count a read of block p would return now (reports, tests), without side effects.
  std::uint32_t PeekCount(unsigned block) const;
  bool Counting(unsigned block) const;

  void PlatformReset(ResetKind kind) override;

 private:
  class WindowRegs : public RegisterBlockDevice {
   public:
    explicit WindowRegs(ErrorCounters& owner);
    AccessStatus Read(std::uint32_t offset, unsigned width, std::uint32_t& value) override;
    std::uint32_t Peek(std::uint32_t offset, unsigned width) const override;

   private:
    ErrorCounters& owner_;
  };
  struct Block {
    std::uint64_t sinceNs = 0;     // start of the stretch not yet accounted
    std::uint64_t samples = 0;     // stretches accounted so far: the lane model's sample index
    std::vector<link::LaneUnderCount> lanes;  // what the block counts during that stretch
  };
  bool Armed(unsigned block) const;
  std::uint32_t Pending(unsigned block) const;
  void Account(unsigned block);
  void ControlWritten(unsigned block, const RegisterWrite& w);

  VirtualClock& clock_;
  WindowRegs window_;
  ErrorCounterSource source_;
  std::array<Block, errorcounters::kBlocks> blocks_{};
  bool started_ = false;
};

// Board section "error_counters": device_id (0x0C07). The function is always there; the host
// bridge's enable decides whether it answers.
struct ErrorCounterSettings {
  std::uint16_t deviceId = 0x0C07;
};
ErrorCounters& AddErrorCounters(Machine& m, HostBridge& hostBridge, const ErrorCounterSettings& settings);

}  // namespace sim::hw
