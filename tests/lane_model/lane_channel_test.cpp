/*
 * Checks how a lane's margin depends on the transmitter coefficients forced on it. Each test
 * starts from a plain settings object, overwrites the lanes it cares about, builds a LaneChannel
 * from it and asks for margins or for the verdicts drawn from them: best preset, right choice, 8
 * GT/s blocked, link dropped. Settings give margins and fall-offs in hundredths of a step, while
 * the channel answers in whole steps as a double. The last test goes the other way and feeds
 * settings that the constructor has to reject.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "sim/hw/link/lane_channel.h"
#include "tests/lane_model/lane_boards.h"

using namespace sim::hw::link;
using namespace lanetest;

namespace {

// A point with main spending the rest of the swing, as every preset does.
TransmitterCoefficients Point(unsigned fs, int pre, int post) {
  // Main is what is left of the swing, so pre + post must not exceed fs, or the cast to eight bits
  // would wrap a negative number. Point(50, 5, 5) gives {5, 40, 5}.
  return {std::uint8_t(pre), std::uint8_t(int(fs) - pre - post), std::uint8_t(post)};
}

TEST(LaneChannel, MarginPeaksAtTheDescribedOptimum) {
  LaneModelSettings s = Noiseless();
  s.lanes[0] = PresetLane(48, 3, 900);
  // The optimum is given in thousandths of the swing, so 100 of 50 is exactly 5 units on each
  // cursor. No rounding loss remains and the full 13.0 steps must show.
  s.lanes[1] = PointLane(50, 100, 100, 1300);  // on the integer point (5, 5)
  const LaneChannel ch(s);
  EXPECT_DOUBLE_EQ(ch.PresetMargin(0, 3), 9.0);
  EXPECT_DOUBLE_EQ(ch.Margin(1, Point(50, 5, 5)), 13.0);
  for (unsigned preset = 0; preset <= 9; ++preset) {
    // Compares coefficients and not preset numbers, because two presets can round to the same
    // point at some swings. Such a twin would have the same margin and fail the strict comparison.
    if (ch.PresetPoint(0, preset) != ch.PresetPoint(0, 3)) {
      EXPECT_LT(ch.PresetMargin(0, preset), 9.0) << preset;
    }
  }
}

TEST(LaneChannel, MarginFallsOffMonotonicallyInEveryDirection) {
  LaneModelSettings s = Noiseless();
  s.lanes[2] = PointLane(40, 125, 250, 1000);  // optimum (5, 10)
  s.lanes[2].preFalloffCentisteps = 900;
  s.lanes[2].postFalloffCentisteps = 300;
  const LaneChannel ch(s);
  const int optPre = 5, optPost = 10;
  // Over the whole plane: one unit further from the optimum along either cursor never gains.
  for (int pre = 0; pre <= 20; ++pre) {
    for (int post = 0; post <= 20; ++post) {
      const double m = ch.Margin(2, Point(40, pre, post));
      // Each step points away from the optimum: below it the cursor goes down, at or above it the
      // cursor goes up. From pre 3 the neighbour is 2, from pre 5 it is 6.
      const int stepPre = pre >= optPre ? 1 : -1, stepPost = post >= optPost ? 1 : -1;
      // Keeps the neighbour inside 0 to 20. With a swing of 40, pre and post together then reach
      // 40 at most, and Point still leaves a main cursor of zero or more.
      if (pre + stepPre >= 0 && pre + stepPre <= 20) {
        EXPECT_LT(ch.Margin(2, Point(40, pre + stepPre, post)), m) << pre << "," << post;
      }
      if (post + stepPost >= 0 && post + stepPost <= 20) {
        EXPECT_LT(ch.Margin(2, Point(40, pre, post + stepPost)), m) << pre << "," << post;
      }
    }
  }
  // The fall-off rates are per axis: a pre-cursor step costs more than a post-cursor step here.
  EXPECT_LT(ch.Margin(2, Point(40, optPre + 2, optPost)), ch.Margin(2, Point(40, optPre, optPost + 2)));
  // 4 coefficient units of 40 are a tenth of the swing: 9 steps along pre, 3 along post.
  EXPECT_NEAR(ch.Margin(2, Point(40, optPre + 4, optPost)), 10.0 - 9.0, 1e-9);
  EXPECT_NEAR(ch.Margin(2, Point(40, optPre, optPost - 4)), 10.0 - 3.0, 1e-9);
}

TEST(LaneChannel, MarginFollowsTheForcedCoefficientsNotThePreset) {
  LaneModelSettings s = Noiseless();
  const LaneChannel ch(s);
  TransmitterCoefficients p7 = ch.PresetPoint(0, 7);
  EXPECT_DOUBLE_EQ(ch.Margin(0, p7), ch.PresetMargin(0, 7));
  EXPECT_DOUBLE_EQ(ch.Margin(0, p7.pre, p7.main, p7.post), ch.PresetMargin(0, 7));
  // The right pre and post but a main cursor that misses the swing: the eye closes.
  TransmitterCoefficients wrongMain = p7;
  // Pre and post stay on the preset, so the loss can only come from the sum falling 4 units short
  // of the full swing.
  wrongMain.main = std::uint8_t(p7.main - 4);
  EXPECT_LT(ch.Margin(0, wrongMain), ch.PresetMargin(0, 7) - 1.0);
  // Coefficient 64 and lane 16 are refused with an exception; neither is clamped to the nearest
  // valid value.
  EXPECT_THROW((void)ch.Margin(0, 64, 0, 0), LaneModelError);
  EXPECT_THROW((void)ch.PresetMargin(16, 7), LaneModelError);
}

// One row: the lane to install, and the preset that must win on it. The text names the row when a
// check fails.
struct BestCase {
  const char* what;
  LaneSettings lane;
  unsigned best;
};

// The off-preset rows can be checked by hand at swing 48. An optimum of 0 and 100 thousandths lies
// at post 4.8, and preset 3 is close by at post 6. One of 120 and 10 lies at pre 5.76 and post
// 0.48, next to preset 5 at (5, 0). One of 90 and 230 lies at pre 4.32 and post 11.04, next to
// preset 7 at (5, 10).
TEST(LaneChannel, NoiselessBestCandidateIsTheDescribedOne) {
  const BestCase cases[] = {
      {"optimum on preset 7", PresetLane(48, 7, 1000), 7},
      {"optimum on preset 3", PresetLane(52, 3, 1000), 3},
      {"optimum on preset 5", PresetLane(60, 5, 1000), 5},
      // Off the presets, the nearest candidate in the weighted plane wins.
      {"no pre-cursor, light post-cursor", PointLane(48, 0, 100, 1000), 3},
      {"pre-cursor only", PointLane(48, 120, 10, 1000), 5},
      {"both cursors heavy", PointLane(48, 90, 230, 1000), 7},
  };
  for (const BestCase& c : cases) {
    LaneModelSettings s = Noiseless();
    s.lanes[4] = c.lane;
    const LaneChannel ch(s);
    EXPECT_EQ(ch.BestPreset(4), c.best) << c.what;
    EXPECT_TRUE(ch.ChosenRight(4, c.best)) << c.what;
  }
}

TEST(LaneChannel, EqualMarginsKeepTheEarlierCandidate) {
  LaneModelSettings s = Noiseless();
  s.lanes[0] = PresetLane(4, 7, 500);  // at full swing 4, presets 7 and 3 are the same point
  // Without this equality the two margins could differ, and the order of the candidates would no
  // longer decide the result. At swing 4, preset 7 gives pre 0.4 and post 0.8, preset 3 gives post
  // 0.5, and both round to {0, 3, 1}.
  ASSERT_EQ(PresetCoefficients(7, 4), PresetCoefficients(3, 4));
  const LaneChannel ch(s);
  // The same pair in both orders: a later candidate has to beat the best so far, not just equal
  // it.
  const unsigned sevenFirst[] = {7, 3}, threeFirst[] = {3, 7};
  EXPECT_EQ(ch.BestPreset(0, sevenFirst), 7u);
  EXPECT_EQ(ch.BestPreset(0, threeFirst), 3u);
}

TEST(LaneChannel, ChosenRightMeansWithinOneMarginStep) {
  LaneModelSettings s = Noiseless();
  // Optimum on preset 7; preset 3 half a step short of it (pre-cursor fall-off tuned for it),
  // preset 5 far off along the post-cursor.
  s.lanes[0] = PresetLane(50, 7, 1000);
  // One hundredth of a step per tenth of the swing. At swing 50, preset 7 is (5, 10) and preset 3
  // is (0, 6): 5 units of pre cost 0.01 step and 4 units of post cost less, so preset 3 stays well
  // within one step of the best.
  s.lanes[0].preFalloffCentisteps = 1;
  s.lanes[0].postFalloffCentisteps = 1;
  s.lanes[0].swingFalloffCentisteps = 1;
  const LaneChannel gentle(s);
  EXPECT_TRUE(gentle.ChosenRight(0, 3));
  // Now a tenth of the swing along post costs 9 steps. Presets 5 and 3, with post 0 and 6 against
  // the optimum's 10, both fall more than a step behind.
  s.lanes[0].postFalloffCentisteps = 900;
  const LaneChannel steep(s);
  EXPECT_FALSE(steep.ChosenRight(0, 5));
  EXPECT_FALSE(steep.ChosenRight(0, 3));
  EXPECT_TRUE(steep.ChosenRight(0, 7));
}

TEST(LaneChannel, NoiseIsSeededAndBounded) {
  LaneModelSettings quiet = DefaultLike(false);
  LaneModelSettings noisy = DefaultLike(true, 1234);
  const LaneChannel reference(quiet), a(noisy), again(noisy);
  // The channels built above must keep the seed they were built with. If they followed this
  // change, all three would agree and the differs count would stay at zero.
  noisy.seed = 1235;
  const LaneChannel other(noisy);
  unsigned differs = 0, moved = 0;
  for (unsigned lane = 0; lane < kLaneCount; ++lane) {
    const unsigned fs = reference.FullSwing(lane);
    for (int pre = 0; pre <= 10; ++pre) {
      for (int post = 0; post <= 12; ++post) {
        const TransmitterCoefficients c = Point(fs, pre, post);
        // Exact equality on purpose: the same seed must give the same margin to the last bit.
        EXPECT_EQ(a.Margin(lane, c), again.Margin(lane, c));
        const double ripple = a.Margin(lane, c) - reference.Margin(lane, c);
        EXPECT_LE(std::fabs(ripple), noisy.lanes[lane].rippleCentisteps / 100.0);
        moved += ripple != 0.0;
        differs += a.Margin(lane, c) != other.Margin(lane, c);
      }
    }
  }
  // Zero ripple would satisfy the bound above at every point, so at least one margin has to move,
  // and at least one has to change with the seed.
  EXPECT_GT(moved, 0u);
  EXPECT_GT(differs, 0u);
}

TEST(LaneChannel, NegativeMarginBlocksGen3) {
  LaneModelSettings s = Noiseless();
  // The margin is 3.0 steps on preset 5. Preset 7 adds a heavy post-cursor that this lane does not
  // want, which is enough to take the margin below zero.
  s.lanes[3] = PresetLane(48, 5, 300);
  const LaneChannel ch(s);
  EXPECT_FALSE(ch.BlocksGen3(3, ch.PresetPoint(3, 5)));
  EXPECT_LT(ch.PresetMargin(3, 7), 0.0);
  EXPECT_TRUE(ch.BlocksGen3(3, ch.PresetPoint(3, 7)));
}

// The link drops once the offset reaches the margin plus the drop distance. For lane 0 that is 6 +
// 4 = 10, so 9 holds and 10 already drops. Lane 1 would drop from -2 + 1 = -1 on, which offset 0
// has passed, yet offset 0 must not count as a drop.
TEST(LaneChannel, OnlyAnOffsetFarPastTheMarginDropsTheLink) {
  LaneModelSettings s = Noiseless();
  s.lanes[0] = PresetLane(48, 7, 600);
  s.lanes[0].dropPastMarginCentisteps = 400;
  s.lanes[1] = PresetLane(48, 7, -200);  // negative margin, drop distance set
  s.lanes[1].dropPastMarginCentisteps = 100;
  const LaneChannel ch(s);
  const TransmitterCoefficients p7 = ch.PresetPoint(0, 7);
  EXPECT_FALSE(ch.OffsetDropsLink(0, p7, 9));
  EXPECT_TRUE(ch.OffsetDropsLink(0, p7, 10));
  EXPECT_TRUE(ch.OffsetDropsLink(0, p7, 24));
  EXPECT_FALSE(ch.OffsetDropsLink(1, p7, 0));  // no offset: a question of BlocksGen3, not of dropping
  EXPECT_FALSE(ch.OffsetDropsLink(2, p7, 24));  // no drop distance described: never
}

// One way to spoil valid settings, and the path the refusal must name. The member is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct BadField {
  const char* path;
  void (*spoil)(LaneModelSettings&);
};

TEST(LaneChannel, ADescriptionThatCannotBeALaneIsRefusedByName) {
  const BadField cases[] = {
      {"lanes/3/fullSwing", [](LaneModelSettings& s) { s.lanes[3].fullSwing = 0; }},
      {"lanes/3/fullSwing", [](LaneModelSettings& s) { s.lanes[3].fullSwing = 64; }},
      {"lanes/0/optimumPreset", [](LaneModelSettings& s) { s.lanes[0].optimumPreset = 10; }},
      {"lanes/15/optimumPrePermille",
       [](LaneModelSettings& s) {
         // Each share is below the whole swing, but together they take 1100 thousandths of it and
         // leave nothing for main.
         s.lanes[15].optimumPrePermille = 600;
         s.lanes[15].optimumPostPermille = 500;
       }},
      {"lanes/2/errorGrowthPerStep", [](LaneModelSettings& s) { s.lanes[2].errorGrowthPerStep = 1; }},
      {"lanes/1/parameters/2/values", [](LaneModelSettings& s) { s.lanes[1].parameters[2].values = {}; }},
      {"lanes/1/parameters/0/values", [](LaneModelSettings& s) { s.lanes[1].parameters[0].values = {64}; }},
      {"lanes/1/parameters/5/values", [](LaneModelSettings& s) { s.lanes[1].parameters[5].values = {3, 4, 3}; }},
      {"lanes/4/parameters/1/weights",
       [](LaneModelSettings& s) {
         // Two values but one weight: a weight list that is given must match the values in length.
         s.lanes[4].parameters[1].values = {3, 4};
         s.lanes[4].parameters[1].weights = {1};
       }},
      {"lanes/4/parameters/1/weights",
       [](LaneModelSettings& s) {
         // The lengths match here; the zero weight is what gets refused.
         s.lanes[4].parameters[1].values = {3, 4};
         s.lanes[4].parameters[1].weights = {1, 0};
       }},
  };
  for (const BadField& c : cases) {
    // Fresh settings for each row, so that a field spoiled earlier cannot cause the refusal.
    LaneModelSettings s = Noiseless();
    c.spoil(s);
    try {
      LaneChannel ch(s);
      ADD_FAILURE() << c.path << " accepted";
    } catch (const LaneModelError& e) {
      // rfind from position 0 tests for a prefix. The colon and space belong to it, so a longer
      // path that merely begins with the expected one does not pass.
      EXPECT_EQ(std::string(e.what()).rfind(std::string(c.path) + ": ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
