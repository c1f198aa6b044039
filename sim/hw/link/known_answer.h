// The known answer of a preset search, for tests and reports: per lane, the true margin at each
// candidate preset and the truly best candidate, from the channel description alone; and the
// grade of what a search chose. With noise off the answer is exactly the described channel's.
#pragma once
#include <array>
#include <span>
#include <vector>

#include "sim/hw/link/lane_channel.h"

namespace sim::hw::link {

struct LaneTruth {
  std::vector<double> candidateMargins;  // in the order of the candidates, margin steps
  unsigned bestPreset = 7;
  double bestMargin = 0.0;
};

struct LaneGrade {
  LaneTruth truth;
  unsigned chosenPreset = 7;
  double chosenMargin = 0.0;  // true margin at the chosen preset
  bool right = false;         // within one margin step of the best
};

struct SearchGrade {
  std::array<LaneGrade, kLaneCount> lanes{};
  unsigned lanesRight = 0;
};

std::array<LaneTruth, kLaneCount> KnownAnswer(const LaneChannel& channel,
                                              std::span<const unsigned> candidates = kSearchCandidates);

// Grades the presets a search programmed, one per lane (lanes it never searched included: a lane
// left on a preset that is not within a step of the best is counted as chosen wrong).
SearchGrade GradeSearch(const LaneChannel& channel, std::span<const unsigned, kLaneCount> chosen,
                        std::span<const unsigned> candidates = kSearchCandidates);

}  // namespace sim::hw::link
