// The example boards' lanes are what their comments promise the preset search: on the default
// board presets 7, 3 and 5 each win somewhere, lane 7 alone is below zero at 7 and every lane runs
// above zero at the device preset the port step forces (5); on the noiseless board every lane is
// above zero at each candidate and its best leads the others by a step, so "truly best" is sharp.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sim/board/platform.h"
#include "sim/report/lane_margins.h"

namespace {

sim::report::GraphicsLaneMargins LanesOf(const std::string& board) {
  static std::vector<std::unique_ptr<sim::board::Platform>> kept;  // the margins point into the model
  kept.push_back(sim::board::LoadPlatformFile(std::string(BRINGUP_SOURCE_DIR) + "/boards/" + board));
  return *sim::report::ReadLaneMargins(*kept.back()->machine);
}

TEST(LaneBoards, TheDefaultBoardsLanesGiveTheSearchSomethingToFind) {
  const auto m = LanesOf("default.jsonc");
  ASSERT_EQ(m.lanes.size(), 16u);
  std::set<unsigned> winners;
  for (const auto& r : m.lanes) {
    SCOPED_TRACE(r.lane);
    winners.insert(r.truth.bestPreset);
    EXPECT_EQ(r.truth.candidateMargins[0] < 0.0, r.lane == 7) << "only lane 7 is below zero at preset 7";
    EXPECT_GT(r.truth.candidateMargins[1], 0.0) << "at 3";
    EXPECT_GT(r.truth.candidateMargins[2], 0.0) << "at 5, the preset the port step forces";
    // Where 7 wins it wins by less than a step: with lane 7 holding the port below 8 GT/s at 7, the
    // runner-up the search takes instead still counts as right.
    if (r.truth.bestPreset == 7)
      EXPECT_LT(r.truth.bestMargin - std::max(r.truth.candidateMargins[1], r.truth.candidateMargins[2]), 1.0);
  }
  EXPECT_EQ(winners, (std::set<unsigned>{3, 5, 7}));
}

TEST(LaneBoards, TheNoiselessBoardsBestPresetsAreSharp) {
  const auto m = LanesOf("preset-search-noiseless.jsonc");
  for (const auto& r : m.lanes) {
    SCOPED_TRACE(r.lane);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_GT(r.truth.candidateMargins[i], 0.0);
      if (r.truth.candidateMargins[i] != r.truth.bestMargin) EXPECT_GE(r.truth.bestMargin - r.truth.candidateMargins[i], 1.0);
    }
  }
}

}  // namespace
