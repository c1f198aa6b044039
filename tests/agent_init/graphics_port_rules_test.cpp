// The graphics port's derived values, its option rewrites in the policy record and the merge of a
// saved block from an earlier boot.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/agent_init/graphics_port/peg_derived.h"
#include "firmware/agent_init/graphics_port/peg_option_rules.h"
#include "firmware/platform/processor.h"

using namespace agent_init;

// The 0xFFFCFFFF case sets everything except the two layout bits and still reads as 0, and
// 0x00038000 shows that bit 15 next to the field is ignored.
TEST(PegDerived, LaneLayoutIsBits17To16OfTheStrap) {
  EXPECT_EQ(LaneLayoutFromStrap(0x00030000), LaneLayout::X16);
  EXPECT_EQ(LaneLayoutFromStrap(0x00020000), LaneLayout::X8X8);
  EXPECT_EQ(LaneLayoutFromStrap(0x00010000), LaneLayout::Other1);
  EXPECT_EQ(LaneLayoutFromStrap(0x00000000), LaneLayout::X8X4X4);
  EXPECT_EQ(LaneLayoutFromStrap(0xFFFCFFFF), LaneLayout::X8X4X4) << "no other bit counts";
  EXPECT_EQ(LaneLayoutFromStrap(0x00038000), LaneLayout::X16);
}

// The fuse is inverted: a set bit takes the capability away, so an all-zero word means capable.
TEST(PegDerived, Gen3CapableUnlessFuseBit20) {
  EXPECT_TRUE(Gen3CapableFromFuse(0));
  EXPECT_TRUE(Gen3CapableFromFuse(~(1u << 20)));
  EXPECT_FALSE(Gen3CapableFromFuse(1u << 20));
}

// Early and late are not opposites. The first class changes over at stepping 3 and the second at
// stepping 1, but the third class and an unknown one are in neither group, so code must not take
// "not early" to mean late.
TEST(PegDerived, SteppingGroupsByClass) {
  const struct {
    UINT32 cls, stepping;
    bool early, late;
  } cases[] = {
      {fwlib::CpuFamily306C0, 0, true, false}, {fwlib::CpuFamily306C0, 1, true, false},
      {fwlib::CpuFamily306C0, 2, true, false}, {fwlib::CpuFamily306C0, 3, false, true},
      {fwlib::CpuFamily306C0, 4, false, true}, {fwlib::CpuFamily40660, 0, true, false},
      {fwlib::CpuFamily40660, 1, false, true}, {fwlib::CpuFamily40650, 0, false, false},
      {fwlib::CpuFamily40650, 3, false, false}, {0x000206A0, 0, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EarlyStepping(c.cls, c.stepping), c.early) << std::hex << c.cls << " stepping " << c.stepping;
    EXPECT_EQ(LateStepping(c.cls, c.stepping), c.late) << std::hex << c.cls << " stepping " << c.stepping;
  }
}

// Only the value 2 is rewritten, to 0 for calibration and to 1 for the search. An undefined 3
// passes through both functions unchanged.
TEST(PegOptionRules, TwoMeansOffForCalibrationAndOnForTheSearch) {
  for (UINT8 v : {0, 1, 2, 3}) {
    AgentPcieConfig c{};
    c.PegLaneCalibration = v;
    c.PegPresetSearch = v;
    NormalizeLaneCalibration(c);
    NormalizePresetSearch(c);
    EXPECT_EQ(c.PegLaneCalibration, v == 2 ? 0 : v);
    EXPECT_EQ(c.PegPresetSearch, v == 2 ? 1 : v);
  }
}

// Presets are valid up to 9 and hints up to 6. A bad entry is replaced by a fixed value, not cut
// to the limit: 8 for the root port, 7 for the endpoint and 2 for the hint.
TEST(PegOptionRules, TableClampsTouchOnlyOutOfRangeEntriesOfAllSixteenLanes) {
  AgentPcieConfig c{};
  for (UINT32 lane = 0; lane < kPegLanes; ++lane) {
    c.PegRootPortPreset[lane] = UINT8(lane);    // 10..15 out of range
    c.PegEndpointPreset[lane] = UINT8(lane);
    c.PegEndpointHint[lane] = UINT8(lane / 2);  // 7 out of range (lanes 14, 15)
  }
  // Puts a bad value among valid neighbours, since the loop alone makes only the upper lanes
  // invalid.
  c.PegEndpointPreset[3] = 12;
  c.PegPresetSearch = 0x5A;  // a neighbour the clamps must leave alone
  ClampLanePresetTables(c);
  for (UINT32 lane = 0; lane < kPegLanes; ++lane) {
    EXPECT_EQ(c.PegRootPortPreset[lane], lane > 9 ? 8 : lane) << lane;
    EXPECT_EQ(c.PegEndpointHint[lane], lane / 2 > 6 ? 2 : lane / 2) << lane;
  }
  EXPECT_EQ(c.PegEndpointPreset[3], 7) << "an endpoint preset of 12 becomes 7";
  EXPECT_EQ(c.PegEndpointPreset[9], 9);
  EXPECT_EQ(c.PegEndpointPreset[15], 7);
  EXPECT_EQ(c.PegPresetSearch, 0x5A);
}

namespace {

// Each part gets a nonzero pattern, so a cleared or skipped part is noticed. The modulo keeps the
// presets within 0 to 9.
PegSavedData SavedBlock(UINT8 searchMode) {
  PegSavedData s{};
  for (UINT32 p = 0; p < kPegPorts; ++p) s.EndpointId[p] = 0x10DE1000 + p;
  for (UINT32 lane = 0; lane < kPegLanes; ++lane) s.LanePreset[lane] = UINT8(lane % 10);
  s.SearchMode = searchMode;
  s.LinkDownMask = 0xFA;
  s.Carried[0] = 0xC1;
  s.Carried[1] = 0xC2;
  return s;
}

// Compares only the leading bytes, so it relies on the identifiers and presets standing at the
// front of the block, ahead of SearchMode and the mask.
bool IdsAndPresetsZero(const PegSavedData& s) {
  const PegSavedData zero{};
  return std::memcmp(&s, &zero, kPegSavedDataSearchPart) == 0;
}

}  // namespace

// With a null source nothing is copied, but the current mode is still recorded for the next boot
// to compare with.
TEST(PegSavedDataMerge, NoSourceLeavesTheBlockAndSetsOnlySearchMode) {
  PegSavedData block{};
  MergeSavedData(block, nullptr, 1);
  EXPECT_TRUE(IdsAndPresetsZero(block));
  EXPECT_EQ(block.SearchMode, 1);
  EXPECT_EQ(block.LinkDownMask, 0);
}

// Saved mode 1 against current mode 0 makes the earlier search results stale. The mask and the
// carried bytes do not depend on the search, so they are still copied.
TEST(PegSavedDataMerge, AChangedModeWithSearchOffLosesIdentifiersAndPresetsButKeepsTheMask) {
  const PegSavedData in = SavedBlock(1);
  PegSavedData block{};
  MergeSavedData(block, &in, 0);
  EXPECT_TRUE(IdsAndPresetsZero(block));
  EXPECT_EQ(block.SearchMode, 0);
  EXPECT_EQ(block.LinkDownMask, 0xFA);
  EXPECT_EQ(block.Carried[0], 0xC1);
  EXPECT_EQ(block.Carried[1], 0xC2);
}

// The results are kept if the current mode is 1, whatever was saved, or if both modes are equal,
// even at 0 or 3.
TEST(PegSavedDataMerge, SearchOnOrTheSameModeKeepsEverything) {
  const struct {
    UINT8 saved, current;
  } cases[] = {{0, 1}, {1, 1}, {0, 0}, {3, 3}};
  for (const auto& c : cases) {
    const PegSavedData in = SavedBlock(c.saved);
    PegSavedData block{};
    MergeSavedData(block, &in, c.current);
    PegSavedData expected = in;
    // SearchMode is the one field that takes the current value instead of the saved one.
    expected.SearchMode = c.current;
    EXPECT_EQ(std::memcmp(&block, &expected, sizeof block), 0) << int(c.saved) << " -> " << int(c.current);
  }
}

// Mode 3 differs from the saved 0 and is not 1, so it clears like 0 does: only the value 1 counts
// as search on.
TEST(PegSavedDataMerge, AnyOtherChangeOfModeClears) {
  const PegSavedData in = SavedBlock(0);
  PegSavedData block{};
  MergeSavedData(block, &in, 3);
  EXPECT_TRUE(IdsAndPresetsZero(block));
  EXPECT_EQ(block.SearchMode, 3);
}
