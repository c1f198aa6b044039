// The error counters' view of the lanes: how many errors a lane adds to its port's counter during
// a stretch of time, given the margin offset the firmware has applied to it. The lane's margin
// (at the cursors forced on it) is the threshold: at or below it the lane runs clean, past it the
// errors grow by the lane's growth factor per step. A lane without an offset is the same case at
// offset 0, so it adds errors only when its margin is below zero.
//
// Counts are drawn per (lane, sample index) from the board seed, so the device that owns the
// counters numbers its samples (one per stretch it accounts for) and a run repeats exactly.
#pragma once
#include <cstdint>
#include <span>

#include "sim/hw/link/lane_channel.h"

namespace sim::hw::link {

// One lane's state as the device sees it: the cursors forced on it and the decoded offset.
struct LaneUnderCount {
  unsigned lane = 0;
  TransmitterCoefficients forced{};
  unsigned offsetSteps = 0;
};

class LaneErrorModel {
 public:
  // More than any 32-bit counter could show over a few dwells; expectations saturate here.
  static constexpr double kSaturation = 1.0e9;

  // Keeps a reference: the device that owns the channel owns this model next to it.
  explicit LaneErrorModel(const LaneChannel& channel) : channel_(channel) {}

  // The expected number of errors in `durationNs` (no noise): 0 when offset <= margin, else
  // errorsAtOneStep * (growth^(offset - margin) - 1) / (growth - 1) per 1,000 µs.
  double ExpectedErrors(unsigned lane, double marginSteps, unsigned offsetSteps, std::uint64_t durationNs) const;

  // The count the lane adds during `durationNs`. Noise off: the expectation, truncated. Noise on:
  // a Poisson draw around it (bounded to within five standard deviations), exactly 0 whenever the
  // expectation is 0.
  std::uint32_t ErrorsDuring(const LaneUnderCount& state, std::uint64_t durationNs, std::uint64_t sampleIndex) const;
  // The sum over a port's lanes (saturating at 32 bits).
  std::uint32_t PortErrorsDuring(std::span<const LaneUnderCount> lanes, std::uint64_t durationNs,
                                 std::uint64_t sampleIndex) const;

  // Link effects over a port's lanes.
  bool AnyBlocksGen3(std::span<const LaneUnderCount> lanes) const;
  bool AnyOffsetDropsLink(std::span<const LaneUnderCount> lanes) const;

 private:
  const LaneChannel& channel_;
};

}  // namespace sim::hw::link
