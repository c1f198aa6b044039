#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "sim/hw/link/known_answer.h"
#include "tests/lane_model/lane_boards.h"

using namespace sim::hw::link;
using namespace lanetest;

namespace {

std::array<unsigned, kLaneCount> BestOf(const std::array<LaneTruth, kLaneCount>& truth) {
  std::array<unsigned, kLaneCount> best{};
  for (unsigned lane = 0; lane < kLaneCount; ++lane) best[lane] = truth[lane].bestPreset;
  return best;
}

TEST(KnownAnswer, NoiselessAnswerIsWhatTheChannelDescribes) {
  const LaneModelSettings s = DefaultLike(false);
  const LaneChannel ch(s);
  const std::array<LaneTruth, kLaneCount> truth = KnownAnswer(ch);
  for (unsigned lane = 0; lane < kLaneCount; ++lane) {
    SCOPED_TRACE(lane);
    const LaneTruth& t = truth[lane];
    ASSERT_EQ(t.candidateMargins.size(), 3u);
    // A lane whose optimum is one of the candidates: that candidate, at the described peak.
    const std::optional<unsigned> described = s.lanes[lane].optimumPreset;
    if (described && std::count(kSearchCandidates.begin(), kSearchCandidates.end(), *described)) {
      EXPECT_EQ(t.bestPreset, *described);
      EXPECT_DOUBLE_EQ(t.bestMargin, s.lanes[lane].peakMarginCentisteps / 100.0);
    }
    EXPECT_EQ(t.bestMargin, *std::max_element(t.candidateMargins.begin(), t.candidateMargins.end()));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(t.candidateMargins[i], ch.PresetMargin(lane, kSearchCandidates[i]));
  }
}

TEST(KnownAnswer, DefaultLikePortNeedsAPresetPerLane) {
  const LaneChannel ch(DefaultLike(false));
  const std::array<LaneTruth, kLaneCount> truth = KnownAnswer(ch);
  std::map<unsigned, unsigned> wins;
  unsigned unstableAt7 = 0;
  for (unsigned lane = 0; lane < kLaneCount; ++lane) {
    ++wins[truth[lane].bestPreset];
    if (ch.PresetMargin(lane, 7) < 0.0) {
      ++unstableAt7;
      EXPECT_TRUE(ch.BlocksGen3(lane, ch.PresetPoint(lane, 7)));
      EXPECT_GT(truth[lane].bestMargin, 0.0) << "lane " << lane << " must run clean on its best preset";
    }
  }
  EXPECT_GT(wins[7], 0u);
  EXPECT_GT(wins[3], 0u);
  EXPECT_GT(wins[5], 0u);
  EXPECT_EQ(unstableAt7, 1u);
  // A search that keeps preset 7 everywhere is caught; one that finds the truth is not.
  std::array<unsigned, kLaneCount> allSeven;
  allSeven.fill(7);
  EXPECT_LT(GradeSearch(ch, allSeven).lanesRight, kLaneCount);
  const std::array<unsigned, kLaneCount> best = BestOf(truth);
  EXPECT_EQ(GradeSearch(ch, best).lanesRight, kLaneCount);
}

TEST(KnownAnswer, GradeComparesTheChosenPresetsTrueMarginWithTheBest) {
  const LaneChannel ch(DefaultLike(false));
  std::array<unsigned, kLaneCount> chosen = BestOf(KnownAnswer(ch));
  // Put lane 7, the weak one, on preset 7.
  ASSERT_NE(chosen[7], 7u);
  chosen[7] = 7;
  const SearchGrade grade = GradeSearch(ch, chosen);
  EXPECT_EQ(grade.lanesRight, kLaneCount - 1);
  EXPECT_FALSE(grade.lanes[7].right);
  EXPECT_EQ(grade.lanes[7].chosenPreset, 7u);
  EXPECT_EQ(grade.lanes[7].chosenMargin, ch.PresetMargin(7, 7));
  EXPECT_TRUE(grade.lanes[6].right);
}

TEST(KnownAnswer, RippleMovesTheTruthByLessThanAStepOnTheDefaultLikePort) {
  // The noisy port's truth differs from the noiseless one only by its bounded ripple: the
  // noiseless best is still right within a step on every lane.
  const LaneChannel quiet(DefaultLike(false)), noisy(DefaultLike(true));
  const std::array<unsigned, kLaneCount> quietBest = BestOf(KnownAnswer(quiet));
  EXPECT_EQ(GradeSearch(noisy, quietBest).lanesRight, kLaneCount);
}

}  // namespace
