// The margin measurement: the offset table and its register encoding, the logarithm and the
// interpolation with their own worked numbers, and the lane walk against ports with known truth.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "firmware/agent_init/graphics_port/peg_margin_rules.h"
#include "firmware/agent_init/graphics_port/peg_margin_walk.h"

using namespace agent_init;

// Checks the margin measurement from its integer building blocks up to the complete lane walk. A
// step from 0 to 24 is looked up and encoded into register fields; Ln100 and InterpolateMargin
// turn the error counts on both sides of a threshold into a margin in hundredths of a step.
// MarginLanes combines them, starting each iteration just below the previous margin and ending a
// lane once results agree. FakePort stands in for the hardware: it scripts errors and link changes
// and logs what was measured, cleared and restored.
TEST(MarginOffsetTable, TwentyFourRowsStoredWithBInByteZero) {
  ASSERT_EQ(sizeof MarginOffsetTable / sizeof MarginOffsetTable[0], 24u);
  EXPECT_EQ(MarginOffsetTable[0], 0x00014001u) << "step 1: A 0x40, B 1, C 0";
  EXPECT_EQ(MarginOffsetTable[1], 0x00022101u) << "step 2 carries B = 1";
  EXPECT_EQ(MarginOffsetTable[10], 0x000BE10Bu) << "step 11: A 0xE1, B 11";
  EXPECT_EQ(MarginOffsetTable[11], 0x010C800Cu) << "step 12: A 0x80, B 12, C 1";
  EXPECT_EQ(MarginOffsetTable[23], 0x0118F618u) << "step 24: A 0xF6, B 24, C 1";
  for (UINT32 i = 0; i < 24; ++i) {
    const UINT32 step = MarginOffsetTable[i] >> 16 & 0xFF;
    EXPECT_EQ(step, i + 1) << "rows in step order";
    EXPECT_EQ(MarginOffsetTable[i] >> 24, step >= 12 ? 1u : 0u) << "C is set from step 12";
    if (step >= 3) {
      EXPECT_EQ(MarginOffsetTable[i] & 0xFF, step) << "B follows the step from step 3";
    }
  }
}

TEST(MarginOffsetTable, LookupByStep) {
  // Step 0 has no row yet counts as found, with all fields zero, because it means no offset. Step
  // 25 returns the same zeros but is not found, so callers have to look at Found.
  const struct {
    UINT32 step;
    bool found;
    UINT8 a, b, c;
  } cases[] = {{0, true, 0, 0, 0},        {1, true, 0x40, 1, 0},    {2, true, 0x21, 1, 0},
               {3, true, 0x40, 3, 0},     {5, true, 0x61, 5, 0},    {11, true, 0xE1, 11, 0},
               {12, true, 0x80, 12, 1},   {14, true, 0x91, 14, 1},  {17, true, 0xB1, 17, 1},
               {20, true, 0xD1, 20, 1},   {23, true, 0xF1, 23, 1},  {24, true, 0xF6, 24, 1},
               {25, false, 0, 0, 0},      {0xFFFFFFFF, false, 0, 0, 0}};
  for (const auto& c : cases) {
    const MarginOffsetValues v = MarginOffsetFor(c.step);
    EXPECT_EQ(v.Found, c.found) << c.step;
    EXPECT_EQ(v.A, c.a) << c.step;
    EXPECT_EQ(v.B, c.b) << c.step;
    EXPECT_EQ(v.C, c.c) << c.step;
  }
}

TEST(MarginOffsetEncoding, RegisterValuesOfAStep) {
  const MarginOffsetWrite s12 = MarginOffsetEncoding(12);
  EXPECT_EQ(s12.Status, EFI_SUCCESS);
  // The mask clears bit 28 for C and bits 17:10 for A. Step 12 then ORs in 0x10000000 and 0x80 <<
  // 10, which together give 0x10020000.
  EXPECT_EQ(s12.AndA, 0xEFFC03FFu);
  EXPECT_EQ(s12.OrA, 0x10000000u | 0x80u << 10);
  EXPECT_EQ(s12.AndB, 0xFFFE07FFu);
  EXPECT_EQ(s12.OrB, 12u << 11);
  EXPECT_TRUE(s12.EnableLanes);

  const MarginOffsetWrite s0 = MarginOffsetEncoding(0);
  EXPECT_EQ(s0.Status, EFI_SUCCESS);
  EXPECT_EQ(s0.OrA, 0u);
  EXPECT_EQ(s0.OrB, 0u);
  EXPECT_EQ(s0.AndA, 0xEFFC03FFu) << "step 0 clears the fields";
  EXPECT_FALSE(s0.EnableLanes);

  const MarginOffsetWrite s25 = MarginOffsetEncoding(25);
  EXPECT_EQ(s25.Status, EFI_INVALID_PARAMETER);
  EXPECT_FALSE(s25.EnableLanes);

  // Lane registers are 0x10 apart from 0xA00. Bundle registers are 0x20 apart from 0x900, with the
  // B register 0xC above the A register.
  EXPECT_EQ(MarginLaneRegister(0), 0xA00u);
  EXPECT_EQ(MarginLaneRegister(15), 0xAF0u);
  EXPECT_EQ(MarginBundleRegisterA(7), 0x9E0u);
  EXPECT_EQ(MarginBundleRegisterB(7), 0x9ECu);
  EXPECT_EQ(kMarginLaneEnable, 1u << 10);
}

TEST(MarginOffsetEncoding, EachBundleOnceInOrderOfFirstAppearance) {
  UINT8 bundles[kPegBundles];
  // Halving the lane numbers gives 1, 1, 2, 2, 0, 0, 2, so repeats collapse and the order stays 1,
  // 2, 0.
  const UINT8 lanes[] = {2, 3, 4, 5, 0, 1, 5};
  ASSERT_EQ(DistinctBundles(lanes, 7, bundles), 3u);
  EXPECT_EQ(bundles[0], 1);
  EXPECT_EQ(bundles[1], 2);
  EXPECT_EQ(bundles[2], 0);
  // Lane 16 would be bundle 8, one past the output array, and is dropped; lane 15 is bundle 7, the
  // last.
  const UINT8 odd[] = {16, 200, 15};
  ASSERT_EQ(DistinctBundles(odd, 3, bundles), 1u) << "no bundle beyond the eighth";
  EXPECT_EQ(bundles[0], 7);
  EXPECT_EQ(DistinctBundles(lanes, 0, bundles), 0u);
}

TEST(Ln100, WorkedValues) {
  EXPECT_EQ(Ln100(100), 1u);
  // The argument is a count times 100 and the result 100 times the natural logarithm of that
  // count, in integers. It lands slightly low: 100 ln(2.71) is 99.7 and the function gives 98. The
  // interpolation's results rest on these exact values.
  EXPECT_EQ(Ln100(271), 98u);
  EXPECT_EQ(Ln100(0), 0u);
  EXPECT_EQ(Ln100(400), 137u);
  EXPECT_EQ(Ln100(1000), 229u);
  EXPECT_EQ(Ln100(4000000), 1059u) << "the largest argument the interpolation passes";
}

TEST(Ln100, NeverFallsAsTheCountGrows) {
  UINT32 previous = 0;
  for (UINT32 count = 1; count <= kMarginCountLimit; ++count) {
    const UINT32 v = Ln100(count * 100);
    // The interpolation divides by a difference of logarithms, so a dip would reverse its sign.
    // The check is fatal to avoid a flood of failures.
    ASSERT_GE(v, previous) << count;
    previous = v;
  }
}

TEST(Ln100, ArgumentsOutsideTheInterpolationsRangeStaySane) {
  // These stand for counts below one, whose true logarithm is negative; the result is held at 0.
  for (UINT32 x : {1u, 50u, 97u, 99u}) EXPECT_EQ(Ln100(x), 0u) << x;
  EXPECT_EQ(Ln100(4294967), 1066u);
  EXPECT_EQ(Ln100(0xFFFFFFFF), 1756u) << "about 100 ln(42949672)";
}

TEST(InterpolateMargin, WorkedValues) {
  // Arguments are threshold, failing count, passing count and failing step. The passing count of 0
  // contributes a logarithm of 0, so 137 x 100 / 229 = 59 is added to 5 x 100 - 100.
  EXPECT_EQ(InterpolateMargin(4, 10, 0, 5), 459) << "13700 / 229 truncated to 59, plus 400";
  EXPECT_EQ(InterpolateMargin(4, 4, 0, 5), 500);
  EXPECT_EQ(InterpolateMargin(4, 10, 10, 5), 400) << "equal logarithms: step x 100 - 100";
  // The same 59 on top of 0 x 100 - 100 gives -41, which is raised to 0.
  EXPECT_EQ(InterpolateMargin(4, 10, 0, 0), 0) << "-41 is never a margin";
  EXPECT_EQ(InterpolateMargin(4, 100000, 0, 24), InterpolateMargin(4, 40000, 0, 24)) << "counts limited to 40000";
}

TEST(InterpolateMargin, CountsOutOfOrderNeverGiveAnEnormousMargin) {
  // With the passing count above the failing one there is no fraction to add, so the lower step's
  // 400 is returned.
  EXPECT_EQ(InterpolateMargin(4, 10, 20, 5), 400) << "a passing count above the threshold";
  EXPECT_LE(InterpolateMargin(4, 2, 40000, 24), 2400);
}

TEST(MarginStartOffset, OneStepBelowThePreviousMargin) {
  EXPECT_EQ(MarginStartOffset(0), 0);
  EXPECT_EQ(MarginStartOffset(-1), 0);
  EXPECT_EQ(MarginStartOffset(199), 0);
  // 659 / 100 = 6 in whole steps, less one gives 5. For 199 the same sum gives 0.
  EXPECT_EQ(MarginStartOffset(659), 5);
  EXPECT_EQ(MarginStartOffset(2500), 24);
  EXPECT_EQ(MarginStartOffset(90000), 24) << "never past the last step";
}

namespace {

// A port whose error count is a function of the offset; the link and its restoration are scripted.
struct FakePort {
  std::function<UINT32(UINT8 lane, UINT32 step)> errors;
  std::vector<std::pair<int, UINT32>> measured;  // (lane, step) in order
  std::vector<int> cleared;
  int changedAtMeasurement = -1;  // the link shows changed from this measurement until restored
  bool changed = false;
  EFI_STATUS restoreStatus = EFI_SUCCESS;
  int restores = 0;

  UINT32 ErrorsAt(UINT8 lane, UINT32 step) {
    // Compared before the entry is logged, so the index counts from zero. It matches once, as the
    // log only grows, and the count is still returned for the disturbed measurement.
    if (int(measured.size()) == changedAtMeasurement) changed = true;
    measured.emplace_back(lane, step);
    return errors(lane, step);
  }
  bool LinkChanged() const { return changed; }
  void ClearOffset(UINT8 lane) { cleared.push_back(lane); }
  EFI_STATUS RestoreLink() {
    ++restores;
    // A failed restore leaves the link marked as changed, so the walk cannot carry on as if it had
    // recovered.
    if (!EFI_ERROR(restoreStatus)) changed = false;
    return restoreStatus;
  }
};

// Errors 0 up to and including `lastPassing`, `failing` beyond.
std::function<UINT32(UINT8, UINT32)> Edge(UINT32 lastPassing, UINT32 failing = 10) {
  // Captures by value because the returned function outlives the arguments.
  return [=](UINT8, UINT32 step) { return step <= lastPassing ? 0u : failing; };
}

INT32 Unmeasured() { return -1; }

void FillMargins(INT32 (&m)[kPegLanes]) {
  // A result cannot be negative, so -1 marks a lane that was not written.
  for (INT32& v : m) v = Unmeasured();
}

}  // namespace

TEST(MarginLanes, WalksUpToTheCrossingAndStopsAfterThreeAgreeingResults) {
  FakePort port;
  port.errors = Edge(6);
  INT32 margins[kPegLanes];
  FillMargins(margins);
  const UINT8 lanes[] = {4};
  EXPECT_EQ(MarginLanes(port, lanes, 1, 4, margins), EFI_SUCCESS);
  EXPECT_EQ(margins[4], InterpolateMargin(4, 10, 0, 7));
  EXPECT_EQ(margins[4], 659);
  EXPECT_EQ(port.restores, 3) << "three iterations";
  // The first iteration measures steps 0 to 7, eight in all. The next two start at 5 and find the
  // same crossing with 5, 6 and 7.
  ASSERT_EQ(port.measured.size(), 8u + 3u + 3u);
  EXPECT_EQ(port.measured[8].second, 5u) << "the second iteration starts a step below 659";
  EXPECT_EQ(margins[5], -1) << "other lanes untouched";
  ASSERT_FALSE(port.cleared.empty());
  EXPECT_EQ(port.cleared.back(), 4) << "the offset is back at 0 at the end";
}

TEST(MarginLanes, ErrorsAtOffsetZeroGiveZeroWithoutAWalk) {
  FakePort port;
  // Fifty errors at step 0 already exceed the threshold of 4, so there is no passing step to climb
  // from.
  port.errors = [](UINT8, UINT32) { return 50u; };
  INT32 margins[kPegLanes];
  FillMargins(margins);
  const UINT8 lanes[] = {0};
  EXPECT_EQ(MarginLanes(port, lanes, 1, 4, margins), EFI_SUCCESS);
  EXPECT_EQ(margins[0], 0);
  EXPECT_EQ(port.measured.size(), 3u) << "one measurement per iteration, three iterations";
}

TEST(MarginLanes, NoErrorUpToStep24Is2500) {
  FakePort port;
  port.errors = [](UINT8, UINT32) { return 0u; };
  INT32 margins[kPegLanes];
  FillMargins(margins);
  const UINT8 lanes[] = {9};
  EXPECT_EQ(MarginLanes(port, lanes, 1, 4, margins), EFI_SUCCESS);
  // With no crossing the margin is 25 x 100, one step past the table. The following start offset
  // is then 24, not 25.
  EXPECT_EQ(margins[9], 2500);
  for (const auto& m : port.measured) EXPECT_LT(m.second, 25u) << "step 25 is never set";
}

TEST(MarginLanes, TheNextLaneStartsBelowThePreviousMarginAndWalksDownWhenItFails) {
  FakePort port;
  // Lane 2 passes up to step 9 and lane 3 only up to step 2, so the start taken over from lane 2
  // is far too high for lane 3.
  port.errors = [](UINT8 lane, UINT32 step) { return lane == 2 ? (step <= 9 ? 0u : 10u) : (step <= 2 ? 0u : 10u); };
  INT32 margins[kPegLanes];
  FillMargins(margins);
  const UINT8 lanes[] = {2, 3};
  EXPECT_EQ(MarginLanes(port, lanes, 2, 4, margins), EFI_SUCCESS);
  EXPECT_EQ(margins[2], InterpolateMargin(4, 10, 0, 10));
  // Lane 3 starts at step 8 (one below 959), fails, and walks down to step 2.
  size_t firstOf3 = 0;
  while (port.measured[firstOf3].first != 3) ++firstOf3;
  EXPECT_EQ(port.measured[firstOf3].second, 8u);
  EXPECT_EQ(port.measured[firstOf3 + 1].second, 7u) << "downwards";
  // Step 2 passes with 0 errors and step 3 fails with 10, so the margin is 200 + 59 = 259.
  EXPECT_EQ(margins[3], InterpolateMargin(4, 10, 0, 3)) << "settles where the upward walk crosses";
}

TEST(MarginLanes, AThirtiethIterationEndsALaneThatNeverAgrees) {
  FakePort port;
  // The crossing jumps between step 3 and step 12 from one iteration to the next.
  port.errors = [&port](UINT8, UINT32 step) { return step <= (port.restores % 2 ? 12u : 3u) ? 0u : 10u; };
  INT32 margins[kPegLanes];
  FillMargins(margins);
  const UINT8 lanes[] = {1};
  EXPECT_EQ(MarginLanes(port, lanes, 1, 4, margins), EFI_SUCCESS);
  EXPECT_EQ(port.restores, 30);
  // No exact margin is expected, as the results do not settle; what matters is that the lane ends
  // at the limit with a usable number.
  EXPECT_GE(margins[1], 0);
}

TEST(MarginLanes, ALinkThatChangesDuringTheWalkIsRestoredAndMeasuredAgain) {
  FakePort port;
  port.errors = Edge(6);
  port.changedAtMeasurement = 3;  // while measuring step 3 of the first upward walk
  INT32 margins[kPegLanes];
  FillMargins(margins);
  const UINT8 lanes[] = {6};
  EXPECT_EQ(MarginLanes(port, lanes, 1, 4, margins), EFI_SUCCESS);
  EXPECT_EQ(margins[6], 659) << "measured again after the restore";
  // At least two clears: one when the change is noticed and one when the lane is finished.
  ASSERT_GE(port.cleared.size(), 2u);
  EXPECT_EQ(port.cleared.front(), 6) << "the offset is cleared while the link is changed";
  EXPECT_GE(port.restores, 3);
}

TEST(MarginLanes, ALinkThatCannotBeRestoredEndsTheWholeMeasurement) {
  FakePort port;
  port.errors = Edge(6);
  // The third measurement, step 2, disturbs the link. The restore then fails, so its status comes
  // back to the caller.
  port.changedAtMeasurement = 2;
  port.restoreStatus = EFI_TIMEOUT;
  INT32 margins[kPegLanes];
  FillMargins(margins);
  const UINT8 lanes[] = {0, 1};
  EXPECT_EQ(MarginLanes(port, lanes, 2, 4, margins), EFI_TIMEOUT);
  EXPECT_EQ(port.restores, 1);
  EXPECT_EQ(margins[0], 200) << "the walk left at step 3 gives step x 100 - 100";
  EXPECT_EQ(margins[1], -1) << "lane 1 is never measured";
  EXPECT_EQ(port.cleared.size(), 1u) << "only the changed-link clear, no final one";
}

TEST(MarginLanes, TheThresholdDecidesTheCrossing) {
  FakePort port;
  // The count equals the threshold of 9 at step 3, and reaching it already counts as failing. The
  // passing side is the 6 errors at step 2, and the margin comes out at the full 300.
  port.errors = [](UINT8, UINT32 step) { return step * 3; };  // 0, 3, 6, 9, ...
  INT32 margins[kPegLanes];
  FillMargins(margins);
  const UINT8 lanes[] = {0};
  EXPECT_EQ(MarginLanes(port, lanes, 1, 9, margins), EFI_SUCCESS);
  EXPECT_EQ(margins[0], InterpolateMargin(9, 9, 6, 3));
}

TEST(MarginLanes, LanesPastTheSixteenthAreSkipped) {
  FakePort port;
  port.errors = Edge(6);
  INT32 margins[kPegLanes];
  FillMargins(margins);
  // The margins array has sixteen entries, so these lane numbers must be dropped before they are
  // used as an index. Skipping them is not an error.
  const UINT8 lanes[] = {16, 255};
  EXPECT_EQ(MarginLanes(port, lanes, 2, 4, margins), EFI_SUCCESS);
  EXPECT_TRUE(port.measured.empty());
}

TEST(MarginLanes, ALaneFailingEverywhereBelowItsStartWalksDownToZero) {
  FakePort port;
  // Lane 1 fails even at step 0, so the downward walk from lane 0's margin finds no passing step.
  port.errors = [](UINT8 lane, UINT32 step) { return lane == 0 ? (step <= 6 ? 0u : 10u) : 10u; };
  INT32 margins[kPegLanes];
  FillMargins(margins);
  const UINT8 lanes[] = {0, 1};
  EXPECT_EQ(MarginLanes(port, lanes, 2, 4, margins), EFI_SUCCESS);
  EXPECT_EQ(margins[0], 659);
  EXPECT_EQ(margins[1], 0);
  size_t firstOf1 = 0;
  while (port.measured[firstOf1].first != 1) ++firstOf1;
  // Start at 5, walk down 4..0, run out below 0: margin 0. Then two iterations at offset 0.
  EXPECT_EQ(port.measured.size() - firstOf1, 6u + 1u + 1u);
  EXPECT_EQ(port.measured.back().second, 0u);
}
