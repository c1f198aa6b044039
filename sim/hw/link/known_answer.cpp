/*
 * Asks the LaneChannel for each lane's true margins and best preset, then sets a search's choices
 * against them. GradeSearch takes its truth from KnownAnswer with the same candidates, so truth
 * and grade rest on one channel description.
 */
#include "sim/hw/link/known_answer.h"

namespace sim::hw::link {

std::array<LaneTruth, kLaneCount> KnownAnswer(const LaneChannel& channel, std::span<const unsigned> candidates) {
  std::array<LaneTruth, kLaneCount> truth{};
  for (unsigned lane = 0; lane < kLaneCount; ++lane) {
    LaneTruth& t = truth[lane];
    for (unsigned preset : candidates) t.candidateMargins.push_back(channel.PresetMargin(lane, preset));
    // An empty candidate list throws here, so no answer comes back without a best preset.
    t.bestPreset = channel.BestPreset(lane, candidates);
    t.bestMargin = channel.PresetMargin(lane, t.bestPreset);
  }
  return truth;
}

SearchGrade GradeSearch(const LaneChannel& channel, std::span<const unsigned, kLaneCount> chosen,
                        std::span<const unsigned> candidates) {
  SearchGrade grade;
  const std::array<LaneTruth, kLaneCount> truth = KnownAnswer(channel, candidates);
  for (unsigned lane = 0; lane < kLaneCount; ++lane) {
    LaneGrade& g = grade.lanes[lane];
    g.truth = truth[lane];
    g.chosenPreset = chosen[lane];
    g.chosenMargin = channel.PresetMargin(lane, chosen[lane]);
    // With a best candidate at 10.0 steps, a choice at 9.2 is right and one at 8.9 is wrong.
    g.right = channel.ChosenRight(lane, chosen[lane], candidates);
    grade.lanesRight += g.right ? 1 : 0;
  }
  return grade;
}

}  // namespace sim::hw::link
