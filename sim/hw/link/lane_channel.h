// Each lane's receiver margin as a function of the transmitter coefficients the device is forced
// to use, and the true answers a report judges the preset search by. The margin comes from the
// coefficients actually forced, never from a preset number, so firmware that computes or writes
// the wrong coefficients is caught: its lanes get the margin of the point it really programmed.
//
// A pure model: no clock, no registers. The root-port device decodes its lane command register and
// margin-offset registers and asks here.
#pragma once
#include <array>
#include <span>

#include "sim/hw/link/lane_settings.h"
#include "sim/hw/link/preset_coefficients.h"

namespace sim::hw::link {

// The presets the search tries, in its order (on equal margins the earlier one keeps the lane).
inline constexpr std::array<unsigned, 3> kSearchCandidates{7, 3, 5};

class LaneChannel {
 public:
  // Validates the description (LaneModelError on a field that cannot describe a lane).
  explicit LaneChannel(const LaneModelSettings& settings);

  const LaneModelSettings& Settings() const { return settings_; }
  unsigned FullSwing(unsigned lane) const { return Lane(lane).fullSwing; }

  // Receiver margin in margin steps (may be negative) with these cursors forced on the lane.
  double Margin(unsigned lane, TransmitterCoefficients forced) const;
  double Margin(unsigned lane, unsigned pre, unsigned main, unsigned post) const;

  // Truth for reports, by the same preset rule the firmware uses, at the lane's full swing.
  TransmitterCoefficients PresetPoint(unsigned lane, unsigned preset) const;
  double PresetMargin(unsigned lane, unsigned preset) const;
  // The candidate with the widest margin; on equal margins the one listed first.
  unsigned BestPreset(unsigned lane, std::span<const unsigned> candidates = kSearchCandidates) const;
  // Whether `chosen` (a candidate or any other preset) is within one margin step of the best.
  bool ChosenRight(unsigned lane, unsigned chosen, std::span<const unsigned> candidates = kSearchCandidates) const;

  // Link effects. A lane with a negative margin at the forced cursors keeps its link from running
  // at 8 GT/s; a margin offset far enough past the margin (as the lane says) loses the link.
  bool BlocksGen3(unsigned lane, TransmitterCoefficients forced) const { return Margin(lane, forced) < 0.0; }
  bool OffsetDropsLink(unsigned lane, TransmitterCoefficients forced, unsigned offsetSteps) const;

 private:
  const LaneSettings& Lane(unsigned lane) const;

  LaneModelSettings settings_;
  // The optimum of each lane in coefficient units (fractional where given in thousandths).
  struct Point {
    double pre;
    double post;
  };
  std::array<Point, kLaneCount> optimum_{};
};

}  // namespace sim::hw::link
