// The model has to be measurable the way the firmware measures it: step the offset up until a
// dwell shows the error threshold, interpolate between the last passing and the first failing
// offset on a logarithmic scale of the counts. This test does that with a plain estimator (not
// the firmware's) and checks that the counters let it find the truth: every lane of a noiseless
// port, all but at most one of a noisy one.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/hw/link/known_answer.h"
#include "sim/hw/link/lane_errors.h"
#include "tests/lane_model/lane_boards.h"

using namespace sim::hw::link;
using namespace lanetest;

namespace {

constexpr std::uint64_t kDwellNs = 1'000'000;
constexpr double kThreshold = 4.0;

double EstimateMargin(const LaneErrorModel& errors, unsigned lane, TransmitterCoefficients c, std::uint64_t& sample) {
  double pass = 0.0;
  for (unsigned offset = 0; offset < 25; ++offset) {
    const double e = errors.ErrorsDuring({lane, c, offset}, kDwellNs, sample++);
    if (e >= kThreshold) {
      if (offset == 0) return 0.0;
      const double lp = std::log(std::max(pass, 1.0));
      return offset - 1 + (std::log(kThreshold) - lp) / (std::log(e) - lp);
    }
    pass = e;
  }
  return 25.0;
}

unsigned LanesChosenRight(const LaneModelSettings& settings) {
  const LaneChannel ch(settings);
  const LaneErrorModel errors(ch);
  std::array<unsigned, kLaneCount> chosen{};
  std::uint64_t sample = 0;
  for (unsigned lane = 0; lane < kLaneCount; ++lane) {
    double best = -1.0;
    chosen[lane] = kSearchCandidates.front();
    for (unsigned preset : kSearchCandidates) {
      const double m = EstimateMargin(errors, lane, ch.PresetPoint(lane, preset), sample);
      EXPECT_NEAR(m, std::max(ch.PresetMargin(lane, preset), 0.0), 1.0) << "lane " << lane << " preset " << preset;
      if (m > best) {
        best = m;
        chosen[lane] = preset;
      }
    }
  }
  return GradeSearch(ch, chosen).lanesRight;
}

TEST(Measurability, ANoiselessPortIsMeasuredRightOnEveryLane) { EXPECT_EQ(LanesChosenRight(DefaultLike(false)), kLaneCount); }

TEST(Measurability, ANoisyPortIsMeasuredRightOnAllButOneLaneForAnySeed) {
  for (std::uint64_t seed : {1ull, 2ull, 3ull, 0x5EEDull, 0xDEADBEEFull}) {
    EXPECT_GE(LanesChosenRight(DefaultLike(true, seed)), kLaneCount - 1) << "seed " << seed;
  }
}

}  // namespace
