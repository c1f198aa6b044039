// The power-down and switch-off decisions: bundle counts and bundles, the occupied and empty
// rules per layout, the function-0 rule, the switch-off phase's per-port choices and the field
// copies that balance the agent's resources.
#include <gtest/gtest.h>

#include "firmware/agent_init/graphics_port/peg_power_down_rules.h"

using namespace agent_init;

namespace {
// Short names for the table rows below. A bundle is two lanes, so the eight bundles cover x16, and
// a port's bundle count is half its width.
constexpr LaneLayout L3 = LaneLayout::X16, L2 = LaneLayout::X8X8, L0 = LaneLayout::X8X4X4, L1 = LaneLayout::Other1;
}

// The limit is the number of bundles a port owns in the layout: 8 for 0:1.0 at x16, and 4 + 2 + 2
// when split x8+x4+x4. A function that owns no lanes in a layout, or is no graphics port at all (3
// and 7), must get 0.
TEST(MaxPowerDownBundles, ByFunctionAndLayout) {
  const struct {
    UINT8 function;
    LaneLayout layout;
    UINT8 max;
  } cases[] = {{0, L3, 8}, {0, L2, 4}, {0, L0, 4}, {0, L1, 4}, {1, L2, 4}, {1, L0, 2}, {1, L3, 0},
               {1, L1, 0}, {2, L0, 2}, {2, L2, 0}, {2, L3, 0}, {2, L1, 0}, {3, L0, 0}, {7, L3, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(MaxPowerDownBundles(c.function, c.layout), c.max) << int(c.function) << "/" << int(c.layout);
}

// Bit i of the mask is bundle i. In normal lane order the run ends at the port's top bundle:
// function 1 in X8X4X4 ends at bundle 5, so one bundle starts at 6 - 1 = 5, giving 0x20. Reversed,
// the run starts at the port's lowest bundle: function 1 there starts at 2, so two bundles give
// 0x0C.
TEST(PowerDownBundles, FirstBundleByLaneOrder) {
  const struct {
    UINT8 function;
    LaneLayout layout;
    UINT32 n;
    bool reversed;
    UINT8 mask;
  } cases[] = {
      {0, L3, 4, false, 0xF0},  // an x8 card in the x16 slot: bundles 4..7
      {0, L3, 4, true, 0x0F},   // reversed: bundles 0..3
      {0, L3, 8, false, 0xFF},  {0, L3, 8, true, 0xFF},
      {0, L2, 4, false, 0x0F},  {0, L2, 4, true, 0xF0},  {0, L2, 2, false, 0x0C}, {0, L0, 1, true, 0x10},
      {1, L2, 4, false, 0xF0},  {1, L2, 2, true, 0x03},  {1, L0, 2, false, 0x30}, {1, L0, 2, true, 0x0C},
      {1, L0, 1, false, 0x20},  {1, L3, 3, false, 0x07}, {1, L1, 2, true, 0x03},
      {2, L0, 2, false, 0xC0},  {2, L0, 2, true, 0x03},  {2, L2, 2, false, 0x03},
      {0, L3, 0, false, 0x00},  // a count of 0 does nothing
      {4, L0, 2, false, 0x00},
  };
  // The mask is not checked against MaxPowerDownBundles: function 1 in X16 has a limit of 0, yet a
  // count of 3 yields 0x07. The count has to be limited before it gets here.
  for (const auto& c : cases)
    EXPECT_EQ(PowerDownBundleMask(c.function, c.layout, c.n, c.reversed), c.mask)
        << int(c.function) << "/" << int(c.layout) << " n " << c.n << " reversed " << c.reversed;
}

// The run is clipped at both ends and neither wraps nor spills into other bits. A count of 12 at
// x16 starts at 8 - 12 = -4 and keeps bundles 0 to 7; 200 starting at bundle 2 keeps 2 to 7, or
// 0xFC.
TEST(PowerDownBundles, ACountBeyondTheTableStaysWithinTheEightBundles) {
  EXPECT_EQ(PowerDownBundleMask(0, L3, 12, false), 0xFF);
  EXPECT_EQ(PowerDownBundleMask(0, L2, 6, false), 0x0F) << "4 - 6 starts below bundle 0";
  EXPECT_EQ(PowerDownBundleMask(0, L2, 6, true), 0xF0) << "4 + 6 ends past bundle 7";
  EXPECT_EQ(PowerDownBundleMask(1, L0, 200, true), 0xFC);
}

TEST(PowerDownRequest, AutomaticExplicitAndNone) {
  // 0xFF asks for the automatic count, (port width - device width) / 2, here (16 - 8) / 2 = 4. A
  // device wider than the port must give 0 rather than an unsigned underflow.
  EXPECT_EQ(PowerDownRequestCount(0xFF, 16, 8), 4u);
  EXPECT_EQ(PowerDownRequestCount(0xFF, 16, 1), 7u) << "rounded down";
  EXPECT_EQ(PowerDownRequestCount(0xFF, 8, 16), 0u);
  EXPECT_EQ(PowerDownRequestCount(0xFF, 16, 16), 0u);
  // An explicit count is taken as it is, whatever the widths; the layout's limit is applied later,
  // in OccupiedPortPowerDown.
  EXPECT_EQ(PowerDownRequestCount(3, 16, 16), 3u);
  EXPECT_EQ(PowerDownRequestCount(0, 16, 4), 0u);

  EXPECT_EQ(OccupiedPortPowerDown(0xFF, 16, 8, true, 0, L3), 4u);
  EXPECT_EQ(OccupiedPortPowerDown(0xFF, 16, 8, false, 0, L3), 0u) << "early parts power nothing down";
  EXPECT_EQ(OccupiedPortPowerDown(0, 16, 8, true, 0, L3), 0u);
  EXPECT_EQ(OccupiedPortPowerDown(9, 16, 16, true, 0, L3), 8u) << "limited to what the layout allows";
  // A device width of 0 makes the automatic count 16 / 2 = 8, which the X8X8 limit for 0:1.0 cuts
  // to 4.
  EXPECT_EQ(OccupiedPortPowerDown(0xFF, 16, 0, true, 0, L2), 4u);
}

TEST(PowerDownRequest, DeviceWidthSource) {
  // An ID of all ones is what a configuration read returns when nothing answers, so the width in
  // the fourth argument is used instead of the third. The last argument is the fallback when there
  // is no capability to read.
  EXPECT_EQ(PowerDownDeviceWidth(0xFFFFFFFF, true, 16, 8, 0), 8) << "device not answering: the root port's link";
  EXPECT_EQ(PowerDownDeviceWidth(0x10DE1234, true, 8, 16, 0), 8);
  EXPECT_EQ(PowerDownDeviceWidth(0x10DE1234, false, 8, 16, 0), 0) << "no capability: keeps what it had";
}

TEST(SwitchOffDecision, OccupiedSlot) {
  EXPECT_FALSE(SlotOccupied(false, true, 0, false));
  // Keeping the port enabled only overrides the missing link; it cannot make up for either of the
  // first two conditions being false.
  EXPECT_FALSE(SlotOccupied(true, false, 1, false));
  EXPECT_FALSE(SlotOccupied(true, true, 0, true)) << "probed and no link";
  EXPECT_TRUE(SlotOccupied(true, true, 0, false));
  EXPECT_TRUE(SlotOccupied(true, true, 1, true)) << "kept enabled: no probe";
}

TEST(SwitchOffDecision, EveryLayoutOccupiedEmptyAndKeptEnabled) {
  const struct {
    bool occupied;
    UINT8 keep;
    LaneLayout layout;
    // linkOff0 takes the link of 0:1.0 down but leaves the function visible. PCI enumeration looks
    // for function 0 first, so hiding it while 0:1.1 stays on would hide that port too. Only the
    // empty X16 row, where all three go, may hide it.
    bool off0, off1, off2, linkOff0;
  } cases[] = {
      {true, 0, L3, false, true, true, false},    // 0:1.1 and 0:1.2 go, 0:1.0 stays
      {true, 0, L2, false, false, false, false},
      {true, 0, L0, false, false, false, false},
      {true, 0, L1, false, false, false, false},
      {false, 0, L3, true, true, true, false},    // all three, 0:1.0 hidden
      {false, 0, L2, false, false, true, true},   // 0:1.2 off, then 0:1.0 only loses its link
      {false, 0, L0, false, false, false, true},  // 0:1.0 stays visible
      {false, 0, L1, false, false, false, false},
      {false, 1, L3, false, true, true, false},   // kept enabled: as if occupied
      {false, 1, L2, false, false, false, false},
      {false, 5, L0, false, false, false, false},
  };
  for (const auto& c : cases) {
    const SwitchOffFlags f = DecideSwitchOff(c.occupied, c.keep, c.layout);
    // The UINT8 values are cast to int because a stream would print them as characters.
    const auto where = ::testing::Message() << "occupied " << c.occupied << " keep " << int(c.keep) << " layout "
                                            << int(c.layout);
    EXPECT_EQ(f.Off0, c.off0) << where;
    EXPECT_EQ(f.Off1, c.off1) << where;
    EXPECT_EQ(f.Off2, c.off2) << where;
    EXPECT_EQ(f.LinkOff0, c.linkOff0) << where;
  }
}

TEST(SwitchOffPhase, HandledHiddenBitsAndBundles) {
  const SwitchOffFlags empty16 = DecideSwitchOff(false, 0, L3);
  // Handled means the phase has work on the port, whether a full switch-off or just its link;
  // hidden covers the full switch-off alone.
  for (UINT8 f = 0; f < 3; ++f) {
    EXPECT_TRUE(SwitchOffHandles(empty16, f));
    EXPECT_TRUE(SwitchOffHides(empty16, f));
  }
  const SwitchOffFlags empty0 = DecideSwitchOff(false, 0, L0);
  EXPECT_TRUE(SwitchOffHandles(empty0, 0)) << "its link goes down";
  EXPECT_FALSE(SwitchOffHides(empty0, 0)) << "but 0:1.0 stays visible";
  EXPECT_FALSE(SwitchOffHandles(empty0, 1));
  const SwitchOffFlags empty2 = DecideSwitchOff(false, 0, L2);
  EXPECT_TRUE(SwitchOffHandles(empty2, 2));
  EXPECT_TRUE(SwitchOffHides(empty2, 2));
  EXPECT_FALSE(SwitchOffHandles(empty2, 1)) << "0:1.1 is left alone";
  EXPECT_FALSE(SwitchOffHandles(empty2, 3));

  EXPECT_EQ(PortEnableBit(0), 0x08);
  EXPECT_EQ(PortEnableBit(1), 0x04);
  EXPECT_EQ(PortEnableBit(2), 0x02);
  // The bits follow 8 >> function, which for function 3 would give bit 0, so functions past 2 need
  // their own answer of 0.
  EXPECT_EQ(PortEnableBit(3), 0x00);

  // A switched-off port gives up all its bundles, so these counts equal the MaxPowerDownBundles
  // limits. At x16, 0:1.1 is switched off too but has none to give: 0:1.0 accounts for all eight.
  EXPECT_EQ(SwitchOffBundleCount(0, L3), 8);
  EXPECT_EQ(SwitchOffBundleCount(0, L2), 4);
  EXPECT_EQ(SwitchOffBundleCount(0, L0), 4);
  EXPECT_EQ(SwitchOffBundleCount(1, L2), 4);
  EXPECT_EQ(SwitchOffBundleCount(1, L0), 2);
  EXPECT_EQ(SwitchOffBundleCount(1, L3), 0);
  EXPECT_EQ(SwitchOffBundleCount(2, L0), 2);
  EXPECT_EQ(SwitchOffBundleCount(2, L3), 0);
}

namespace {

// Registers with field i holding 0x10 + i (A, B) and 0x20 + i (C), and the kept high bits set.
BalanceFields Distinct() {
  // A and B hold five 5-bit fields in bits 0 to 24, C five 6-bit fields in bits 0 to 29. Each
  // field gets its own value, so a result shows which field it was copied from.
  BalanceFields r{0xFE000000, 0xFE000000, 0xC0000000};
  for (UINT32 i = 0; i < 5; ++i) {
    r.A |= (0x10 + i) << (5 * i);
    r.B |= (0x10 + i) << (5 * i);
    r.C |= (0x20 + i) << (6 * i);
  }
  return r;
}
// The shift binds tighter than the mask, so field i is moved down first and then cut to its width.
UINT32 F(UINT32 reg, UINT32 i) { return reg >> (5 * i) & 0x1F; }
UINT32 G(UINT32 reg, UINT32 i) { return reg >> (6 * i) & 0x3F; }

}  // namespace

TEST(BalancePortResources, BothX8PortsUpCopyFieldTwoIntoFieldOne) {
  // Both arrays are indexed by function number.
  const bool off[3] = {false, false, true};
  const UINT8 width[3] = {8, 8, 0};
  const BalanceFields r = BalancePortFields(Distinct(), off, width);
  EXPECT_EQ(F(r.A, 1), 0x12u);
  EXPECT_EQ(F(r.B, 1), 0x12u);
  EXPECT_EQ(G(r.C, 1), 0x22u);
  for (UINT32 i : {0u, 2u, 3u, 4u}) {
    EXPECT_EQ(F(r.A, i), 0x10 + i) << i;
    EXPECT_EQ(G(r.C, i), 0x20 + i) << i;
  }
  EXPECT_EQ(r.A & kBalanceKeepAB, 0u) << "only field bits; the kept bits are re-read by the write";
  EXPECT_EQ(r.C & kBalanceKeepC, 0u);
}

TEST(BalancePortResources, X4PortsCopyFieldThree) {
  const bool on[3] = {false, false, false};
  const UINT8 x444[3] = {4, 4, 4};
  BalanceFields r = BalancePortFields(Distinct(), on, x444);
  // With all three ports at x4, field 3 is the source for both fields 1 and 2.
  EXPECT_EQ(F(r.A, 1), 0x13u);
  EXPECT_EQ(F(r.A, 2), 0x13u);
  EXPECT_EQ(G(r.C, 2), 0x23u);

  const UINT8 x844[3] = {8, 4, 4};
  // Each case starts from a fresh Distinct(), so copies made by the previous case cannot pass for
  // this one's.
  r = BalancePortFields(Distinct(), on, x844);
  EXPECT_EQ(F(r.A, 1), 0x11u) << "0:1.0 at x8: field 1 stays";
  EXPECT_EQ(F(r.B, 2), 0x13u);

  // The widths still say x4 for 0:1.2; the off flag must win. Neither copy from field 3 then
  // happens, and field 2 keeps its 0x12.
  const bool off2[3] = {false, false, true};
  r = BalancePortFields(Distinct(), off2, x444);
  EXPECT_EQ(F(r.A, 1), 0x11u) << "0:1.2 switched off counts as width 0";
  EXPECT_EQ(F(r.A, 2), 0x12u);

  const bool off0[3] = {true, false, false};
  // The first two widths alone would match the x8 pair and copy 0x12 into field 1; only the off
  // flag of 0:1.0 prevents it.
  const UINT8 x888[3] = {8, 8, 4};
  r = BalancePortFields(Distinct(), off0, x888);
  EXPECT_EQ(F(r.A, 1), 0x11u) << "an x8 pair needs both ports on";
}
