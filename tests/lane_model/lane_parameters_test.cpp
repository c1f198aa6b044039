/*
 * Checks the per-lane parameter registers, whose reads scatter over a described set of values
 * until the firmware writes one. The tests give every lane the same six distributions and draw
 * from a LaneParameterBank in two ways: Read moves on a counter kept for that lane and parameter,
 * while Sample takes the read index as an argument. Repeatability rests on the seed and that index
 * alone. A write replaces the scatter for one lane and parameter until Reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "sim/hw/link/lane_parameters.h"
#include "tests/lane_model/lane_boards.h"

using namespace sim::hw::link;
using namespace lanetest;

namespace {

// A distribution with a label for failure messages. The first list holds the values, the second
// their weights, which may be left empty.
struct Shape {
  const char* what;
  ParameterDistribution distribution;
};

// The kinds of parameter a board describes, one per parameter 0x31 to 0x36.
const Shape kShapes[kLaneParameterCount] = {
    {"fixed", {{0x1C}, {}}},
    {"two close values", {{7, 8}, {}}},
    {"three close values", {{20, 21, 22}, {}}},
    {"wide spread", {{2, 9, 17, 30, 41, 55, 63}, {}}},
    {"never settles", {{1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34}, {}}},
    {"mostly one value", {{5, 6, 9}, {90, 5, 5}}},
};

// Entry p of the table goes to parameter 0x31 + p on every lane. The fixed seed makes the counts
// in the tests below the same on every run.
LaneModelSettings Shaped() {
  LaneModelSettings s = Noiseless();
  s.seed = 7;
  for (LaneSettings& lane : s.lanes)
    for (unsigned p = 0; p < kLaneParameterCount; ++p) lane.parameters[p] = kShapes[p].distribution;
  return s;
}

TEST(LaneParameters, ReadsShowTheDescribedNumberOfDistinctValues) {
  LaneParameterBank bank(Shaped());
  for (unsigned lane : {0u, 9u, 15u}) {
    for (unsigned p = 0; p < kLaneParameterCount; ++p) {
      SCOPED_TRACE(testing::Message() << "lane " << lane << ": " << kShapes[p].what);
      const std::vector<std::uint8_t>& values = kShapes[p].distribution.values;
      std::set<std::uint16_t> seen;
      // 500 reads leave room for the rarest values to turn up: a weight of 5 in 100 should show
      // about 25 times.
      for (int i = 0; i < 500; ++i) {
        const std::uint16_t v = bank.Read(lane, kFirstLaneParameter + p);
        EXPECT_NE(std::find(values.begin(), values.end(), v), values.end()) << v;
        seen.insert(v);
      }
      EXPECT_EQ(seen.size(), values.size());
      // Counted per lane and parameter: the reads made for the other pairs must not add to this
      // number.
      EXPECT_EQ(bank.Reads(lane, kFirstLaneParameter + p), 500u);
    }
  }
}

TEST(LaneParameters, WeightsShapeHowOftenEachValueShows) {
  const LaneParameterBank bank(Shaped());
  std::map<std::uint8_t, int> hits;
  // Sample is given its index, so it works on a const bank and moves no counter. The weights 90, 5
  // and 5 predict about 1800, 100 and 100 hits in 2000, and the limits below leave room for
  // chance.
  for (std::uint64_t i = 0; i < 2000; ++i) ++hits[bank.Sample(3, 0x36, i)];
  EXPECT_GT(hits[5], 1650);  // 90 %
  EXPECT_GT(hits[6], 40);
  EXPECT_GT(hits[9], 40);
  EXPECT_LT(hits[6], 200);
}

TEST(LaneParameters, SamplesDependOnlyOnSeedLaneParameterAndReadIndex) {
  const LaneModelSettings s = Shaped();
  LaneParameterBank a(s), b(s);
  // Reading other lanes and parameters in between must not shift lane 2's sequence.
  for (int i = 0; i < 30; ++i) {
    (void)b.Read(5, 0x34);
    (void)b.Read(2, 0x35);
    // Bank b has made two extra reads per round by now. The results agree only if each lane and
    // parameter has a counter of its own.
    EXPECT_EQ(a.Read(2, 0x34), b.Read(2, 0x34)) << i;
    EXPECT_EQ(a.Sample(2, 0x34, i), b.Sample(2, 0x34, i));
  }
  LaneModelSettings reseeded = s;
  reseeded.seed = 8;
  const LaneParameterBank c(reseeded);
  unsigned differs = 0;
  // Parameter 0x35 has twelve values, so two seeds are very unlikely to agree on all 100 draws.
  for (std::uint64_t i = 0; i < 100; ++i) differs += a.Sample(2, 0x35, i) != c.Sample(2, 0x35, i);
  EXPECT_GT(differs, 0u);
}

TEST(LaneParameters, WrittenValuesStickAndTheRestIsPlainStorage) {
  LaneParameterBank bank(Shaped());
  // 19 is also one of the values 0x35 scatters over, so a single matching read would prove little;
  // twenty in a row show that the write holds.
  bank.Write(4, 0x35, 19);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(bank.Read(4, 0x35), 19u);
  EXPECT_EQ(bank.Written(4, 0x35), std::optional<std::uint16_t>(19));
  EXPECT_EQ(bank.Written(5, 0x35), std::nullopt);  // the neighbour lane still adapts
  bank.Write(4, 0x39, 0xFFFF);                      // 14-bit data field
  EXPECT_EQ(bank.Read(4, 0x39), 0x3FFFu);
  EXPECT_EQ(bank.Read(4, 0x3A), 0u);
  EXPECT_THROW((void)bank.Read(16, 0x31), LaneModelError);
  EXPECT_THROW((void)bank.Read(0, 64), LaneModelError);
  // Reset forgets the written value as well as the read count, so the parameter scatters again
  // from index 0.
  bank.Reset();
  EXPECT_EQ(bank.Written(4, 0x35), std::nullopt);
  EXPECT_EQ(bank.Reads(4, 0x35), 0u);
}

}  // namespace
