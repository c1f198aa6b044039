#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "sim/hw/link/lane_errors.h"
#include "tests/lane_model/lane_boards.h"

using namespace sim::hw::link;
using namespace lanetest;

namespace {

constexpr std::uint64_t kMs = 1'000'000;  // one dwell of 1,000 µs, in ns

// Lane 0 with a margin of 5.30 steps at preset 7, 20 errors per ms one step past it, tenfold per step.
LaneModelSettings OneLane(bool noise) {
  LaneModelSettings s = Noiseless();
  s.noise = noise;
  s.seed = 99;
  s.lanes[0] = PresetLane(48, 7, 530);
  return s;
}

TEST(LaneErrors, ThresholdSitsAtTheMargin) {
  for (bool noise : {false, true}) {
    SCOPED_TRACE(noise ? "noise on" : "noise off");
    const LaneChannel ch(OneLane(noise));
    const LaneErrorModel errors(ch);
    const TransmitterCoefficients p7 = ch.PresetPoint(0, 7);
    for (unsigned offset = 0; offset <= 5; ++offset)
      for (std::uint64_t sample = 0; sample < 50; ++sample)
        EXPECT_EQ(errors.ErrorsDuring({0, p7, offset}, kMs, sample), 0u) << "offset " << offset;
    // Past the margin: zero at the margin itself, errorsAtOneStep one step on, tenfold per step.
    EXPECT_DOUBLE_EQ(errors.ExpectedErrors(0, 5.3, 6, kMs), 20.0 * (std::pow(10.0, 0.7) - 1.0) / 9.0);
    EXPECT_NEAR(errors.ExpectedErrors(0, 5.0, 6, kMs), 20.0, 1e-9);
    EXPECT_NEAR(errors.ExpectedErrors(0, 5.0, 7, kMs), 220.0, 1e-9);
    EXPECT_EQ(errors.ExpectedErrors(0, 5.0, 5, kMs), 0.0);
    const std::uint32_t at6 = errors.ErrorsDuring({0, p7, 6}, kMs, 0);
    const std::uint32_t at7 = errors.ErrorsDuring({0, p7, 7}, kMs, 0);
    const std::uint32_t at9 = errors.ErrorsDuring({0, p7, 9}, kMs, 0);
    EXPECT_GT(at6, 0u);
    EXPECT_GT(at7, 5u * at6);
    EXPECT_GT(at9, 500u * at6);
  }
}

TEST(LaneErrors, ALaneWithoutOffsetCountsOnlyWhenItsMarginIsNegative) {
  LaneModelSettings s = Noiseless();
  s.lanes[1] = PresetLane(48, 5, 700);
  const LaneChannel ch(s);
  const LaneErrorModel errors(ch);
  ASSERT_GT(ch.PresetMargin(1, 5), 0.0);
  ASSERT_LT(ch.PresetMargin(1, 7), 0.0);
  EXPECT_EQ(errors.ErrorsDuring({1, ch.PresetPoint(1, 5), 0}, 10 * kMs, 0), 0u);
  EXPECT_GT(errors.ErrorsDuring({1, ch.PresetPoint(1, 7), 0}, kMs, 0), 0u);
  // A port: the lane under test past its margin plus fifteen clean lanes at offset 0.
  std::vector<LaneUnderCount> port;
  for (unsigned lane = 0; lane < kLaneCount; ++lane) port.push_back({lane, ch.PresetPoint(lane, 5), 0});
  EXPECT_EQ(errors.PortErrorsDuring(port, kMs, 3), 0u);
  port[0].offsetSteps = 24;
  EXPECT_EQ(errors.PortErrorsDuring(port, kMs, 3), errors.ErrorsDuring(port[0], kMs, 3));
  EXPECT_FALSE(errors.AnyBlocksGen3(port));
  port[1].forced = ch.PresetPoint(1, 7);
  EXPECT_TRUE(errors.AnyBlocksGen3(port));
  EXPECT_EQ(errors.PortErrorsDuring(port, kMs, 3), errors.ErrorsDuring(port[0], kMs, 3) + errors.ErrorsDuring(port[1], kMs, 3));
}

TEST(LaneErrors, CountsScaleWithTheDwellAndSaturate) {
  const LaneChannel ch(OneLane(false));
  const LaneErrorModel errors(ch);
  const TransmitterCoefficients p7 = ch.PresetPoint(0, 7);
  EXPECT_NEAR(errors.ExpectedErrors(0, 5.3, 7, 4 * kMs), 4 * errors.ExpectedErrors(0, 5.3, 7, kMs), 1e-6);
  // Far past the margin the expectation saturates instead of overflowing a 32-bit counter.
  EXPECT_EQ(errors.ErrorsDuring({0, p7, 24}, 1000 * kMs, 0), std::uint32_t(LaneErrorModel::kSaturation));
  std::vector<LaneUnderCount> allPast(kLaneCount, LaneUnderCount{0, p7, 24});
  EXPECT_EQ(errors.PortErrorsDuring(allPast, 1000 * kMs, 0), 0xFFFFFFFFu);
  EXPECT_THROW((void)errors.ExpectedErrors(16, 0.0, 1, kMs), LaneModelError);
}

TEST(LaneErrors, NoisyCountsAreSeededAndStayNearTheExpectation) {
  const LaneModelSettings s = OneLane(true);
  const LaneChannel ch(s), same(s);
  LaneModelSettings reseeded = s;
  reseeded.seed = 100;
  const LaneChannel otherSeed(reseeded);
  const LaneErrorModel errors(ch), sameErrors(same), otherErrors(otherSeed);
  const TransmitterCoefficients p7 = ch.PresetPoint(0, 7);
  for (unsigned offset : {6u, 7u, 9u}) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    const double mean = errors.ExpectedErrors(0, ch.Margin(0, p7), offset, kMs);
    std::set<std::uint32_t> seen;
    double sum = 0;
    unsigned differs = 0;
    const unsigned samples = 400;
    for (std::uint64_t i = 0; i < samples; ++i) {
      const std::uint32_t e = errors.ErrorsDuring({0, p7, offset}, kMs, i);
      EXPECT_EQ(e, sameErrors.ErrorsDuring({0, p7, offset}, kMs, i));
      differs += e != otherErrors.ErrorsDuring({0, p7, offset}, kMs, i);
      EXPECT_LE(std::fabs(e - mean), 5.0 * std::sqrt(mean) + 1.0);
      seen.insert(e);
      sum += e;
    }
    EXPECT_GT(seen.size(), 3u);  // it is noise, not a constant
    EXPECT_GT(differs, 0u);
    EXPECT_NEAR(sum / samples, mean, 4.0 * std::sqrt(mean / samples) + 0.5);
  }
}

// What an error-counter walk sees: the first offset whose dwell shows `thr` errors brackets the
// true margin, so a measurement built on these counters can land within a step of the truth.
TEST(LaneErrors, TheFirstFailingOffsetBracketsTheTrueMargin) {
  for (bool noise : {false, true}) {
    const LaneChannel ch(DefaultLike(noise));
    const LaneErrorModel errors(ch);
    for (unsigned lane = 0; lane < kLaneCount; ++lane) {
      for (unsigned preset : kSearchCandidates) {
        const TransmitterCoefficients c = ch.PresetPoint(lane, preset);
        const double margin = ch.Margin(lane, c);
        unsigned offset = 0;
        while (offset < 25 && errors.ErrorsDuring({lane, c, offset}, kMs, offset) < 4) ++offset;
        SCOPED_TRACE(testing::Message() << "lane " << lane << " preset " << preset << " margin " << margin
                                        << (noise ? " noisy" : ""));
        EXPECT_LT(margin, double(offset));
        if (offset > 0) {
          EXPECT_GE(margin, double(offset) - 2.0);
        }
      }
    }
  }
}

}  // namespace
