// The lane calibration's bookkeeping: command words, the sample table, the pass rule and the
// median of distinct values.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "firmware/agent_init/graphics_port/peg_calibration_samples.h"

using namespace agent_init;

// Two lanes share a register, spaced 0x20 apart, so lane 15 uses the eighth at 0x9F4. Bit 19
// selects the even lane of the pair and bit 20 the odd one.
TEST(LaneParamCommands, WriteAndReadWords) {
  EXPECT_EQ(LaneParamRegister(0), 0x914u);
  EXPECT_EQ(LaneParamRegister(1), 0x914u);
  EXPECT_EQ(LaneParamRegister(15), 0x914u + 0x20 * 7);
  EXPECT_EQ(LaneParamWriteCommand(0, 0x39, 1), 0x70000000u | 0x39u << 21 | 0x80000u | 1u << 1);
  EXPECT_EQ(LaneParamWriteCommand(5, 0x3A, 0x0C), 0x70000000u | 0x3Au << 21 | 0x100000u | 0x0Cu << 1);
  // Uncut, 0x7F << 21 would spill into bit 27 and 0xFFFF << 1 into bits 15 and 16, corrupting
  // other fields of the command.
  EXPECT_EQ(LaneParamWriteCommand(2, 0x7F, 0xFFFF), 0x70000000u | 0x3Fu << 21 | 0x80000u | 0x3FFFu << 1)
      << "parameter and data are cut to their fields";
  // Of the third argument only the data field, bits 14:1, survives (0x7FFE). A stale bit 19 must
  // not, or lane 3's command would select lane 2 as well.
  EXPECT_EQ(LaneParamReadCommand(3, 0x31, 0xFFFFFFFF), 0x100000u | 0x31u << 21 | 0x7FFEu | 0x68008000u);
  EXPECT_EQ(LaneParamReadCommand(4, 0x36, 0), 0x80000u | 0x36u << 21 | 0x68008000u);
  // The value is shifted down by one, so the set bit 0 drops out: 0x55 gives 0x2A.
  EXPECT_EQ(LaneParamValue(0x2Au << 1 | 1), 0x2A);
  EXPECT_EQ(LaneParamValue(0xFFFFFFFF), 0x3FFF) << "bits 14:1";
}

// The port mask has one bit for each port in the layout. The gate needs both a link state of at
// least 7 in bits 19:16 and a non-zero low half.
TEST(LaneCalibration, PortsAndTheLinkStateGate) {
  EXPECT_EQ(CalibrationPorts(LaneLayout::X16), 0x1);
  EXPECT_EQ(CalibrationPorts(LaneLayout::Other1), 0x1);
  EXPECT_EQ(CalibrationPorts(LaneLayout::X8X8), 0x3);
  EXPECT_EQ(CalibrationPorts(LaneLayout::X8X4X4), 0x7);
  EXPECT_FALSE(CalibrationWanted(0x00060000)) << "state 6: nothing is done";
  EXPECT_TRUE(CalibrationWanted(0x00070001));
  EXPECT_TRUE(CalibrationWanted(0x000F8000));
  EXPECT_FALSE(CalibrationWanted(0x00070000)) << "low 16 bits must not be 0";
  EXPECT_EQ(CalibrationProgressCode(0), 0);
  // Passes count from 0 and the division truncates, so the last pass, 499, shows 4.
  EXPECT_EQ(CalibrationProgressCode(199), 1);
  EXPECT_EQ(CalibrationProgressCode(499), 4);
}

namespace {

std::unique_ptr<LaneSampleTable> FreshTable() {
  auto t = std::make_unique<LaneSampleTable>();
  // A count left at 0xA5 would far exceed the ten slots, so the tests depend on ClearSamples
  // resetting every list.
  std::memset(t.get(), 0xA5, sizeof *t);  // whatever the stack held
  ClearSamples(*t);
  return t;
}

// Every list gets `value` once.
void FillAll(LaneSampleTable& t, UINT8 value) {
  // Going through RecordSample keeps counts and hits consistent; a direct write to the arrays
  // would not.
  for (UINT32 lane = 0; lane < kPegLanes; ++lane)
    for (UINT32 p = 0; p < kCalibrationParams; ++p) RecordSample(t, lane, p, value);
}

}  // namespace

TEST(LaneSampleTable, DistinctValuesWithHitCountsAndTheEleventhValue) {
  auto t = FreshTable();
  EXPECT_EQ(t->List[7][3].Count, 0);
  EXPECT_EQ(RecordSample(*t, 7, 3, 5), SampleResult::Added);
  EXPECT_EQ(RecordSample(*t, 7, 3, 5), SampleResult::Counted);
  // 0x45 & 0x3F is 5, so this is the third hit on the same entry.
  EXPECT_EQ(RecordSample(*t, 7, 3, 0x45), SampleResult::Counted) << "only the low 6 bits count";
  EXPECT_EQ(t->List[7][3].Count, 1);
  EXPECT_EQ(t->List[7][3].Hits[0], 3);
  // Nine new values, 10 to 18, join the 5 and fill all ten slots.
  for (UINT8 v = 10; v < 19; ++v) EXPECT_EQ(RecordSample(*t, 7, 3, v), SampleResult::Added);
  EXPECT_EQ(t->List[7][3].Count, 10);
  EXPECT_EQ(RecordSample(*t, 7, 3, 12), SampleResult::Counted) << "a known value still counts at ten";
  EXPECT_EQ(RecordSample(*t, 7, 3, 40), SampleResult::Overflow);
  EXPECT_EQ(t->List[7][3].Count, 10) << "the eleventh value is not stored";
  EXPECT_EQ(t->List[7][2].Count, 0) << "neighbouring lists untouched";
  EXPECT_EQ(t->List[8][3].Count, 0);
  // Indexes past the table return the same result as a full list, so a caller handles both in one
  // way.
  EXPECT_EQ(RecordSample(*t, 16, 0, 1), SampleResult::Overflow) << "no lane 16";
  EXPECT_EQ(RecordSample(*t, 0, 6, 1), SampleResult::Overflow) << "no seventh parameter";
}

TEST(LaneSampleTable, PassRule) {
  auto t = FreshTable();
  FillAll(*t, 9);  // one value everywhere: settled
  // The pass argument counts from 0. From 101 on, sampling ends once no list holds two to four
  // distinct values; at 499 it ends regardless.
  EXPECT_FALSE(SamplingDone(*t, 0));
  EXPECT_FALSE(SamplingDone(*t, 100)) << "the 101st pass is not enough";
  EXPECT_TRUE(SamplingDone(*t, 101)) << "stops after the 102nd pass";

  // One unsettled list out of 96 is enough to hold back the whole table.
  RecordSample(*t, 15, 5, 10);  // two values in one list
  EXPECT_FALSE(SamplingDone(*t, 101));
  EXPECT_FALSE(SamplingDone(*t, 498));
  EXPECT_TRUE(SamplingDone(*t, 499)) << "the 500th pass is the last";
  RecordSample(*t, 15, 5, 11);
  RecordSample(*t, 15, 5, 12);
  EXPECT_FALSE(SamplingDone(*t, 300)) << "four values keep sampling going";
  // The list now holds 9 to 13, and the other 95 still hold one value each.
  RecordSample(*t, 15, 5, 13);
  EXPECT_TRUE(SamplingDone(*t, 300)) << "five values count as settled";

  auto empty = FreshTable();
  EXPECT_TRUE(SamplingDone(*empty, 101)) << "no value at all is at most one";
}

TEST(LaneSampleTable, MedianOfDistinctValuesIgnoresHitCounts) {
  LaneSampleList l{};
  UINT8 m = 0;
  EXPECT_FALSE(MedianOfDistinct(l, m)) << "an empty list has no median";

  l = {};
  // A median weighted by hits would be 5, which has 90 of the 100 samples.
  l.Value[0] = 5, l.Hits[0] = 90;
  l.Value[1] = 9, l.Hits[1] = 5;
  l.Value[2] = 6, l.Hits[2] = 5;
  l.Count = 3;
  ASSERT_TRUE(MedianOfDistinct(l, m));
  EXPECT_EQ(m, 6) << "5, 6 and 9 seen 90, 5 and 5 times give 6";
  // The list is sorted in place, so callers see its entries reordered afterwards.
  EXPECT_EQ(l.Value[0], 5);
  EXPECT_EQ(l.Value[1], 6);
  EXPECT_EQ(l.Value[2], 9);
  EXPECT_EQ(l.Hits[0], 90) << "hit counts move with their values";
  EXPECT_EQ(l.Hits[1], 5);

  l = {};
  // The position is Count / 2 after sorting, so an even count takes the upper middle value and
  // never an average.
  l.Value[0] = 8, l.Value[1] = 7, l.Count = 2;
  ASSERT_TRUE(MedianOfDistinct(l, m));
  EXPECT_EQ(m, 8) << "7 and 8: position 1";

  l = {};
  l.Value[0] = 33, l.Count = 1;
  ASSERT_TRUE(MedianOfDistinct(l, m));
  EXPECT_EQ(m, 33) << "a parameter that never changes is written back unchanged";

  l = {};
  const UINT8 five[] = {40, 2, 17, 9, 30};
  for (UINT8 v : five) l.Value[l.Count++] = v;
  ASSERT_TRUE(MedianOfDistinct(l, m));
  EXPECT_EQ(m, 17);

  l = {};
  // The values go in descending, so the sort must reverse a full list. Position 5 is 33 + 5 * 3 =
  // 48; the lower middle would be 45.
  for (UINT8 v = 0; v < 10; ++v) l.Value[l.Count++] = UINT8(60 - 3 * v);
  ASSERT_TRUE(MedianOfDistinct(l, m));
  EXPECT_EQ(m, 48) << "ten values 33..60 by threes: position 5";
}
