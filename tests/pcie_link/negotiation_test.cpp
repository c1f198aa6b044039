// Width and speed: what a link settles at, from both ends' capabilities, the target speed, the
// powered lanes, the processor's 8 GT/s fuse and a board's speed cap.
#include <gtest/gtest.h>

#include "sim/hw/link/pcie_link_negotiation.h"
#include "tests/pcie_link/link_fixture.h"

using namespace pcie_link_test;

TEST(PcieLinkNegotiation, EachCaseSettlesAtTheWidthAndSpeedBothEndsAndTheLanesAllow) {
  struct Case {
    const char* what;
    unsigned nearSpeed, nearWidth, target;
    std::uint32_t lanes;
    bool gen3Fuse;
    unsigned partnerSpeed, partnerWidth, cap;
    unsigned speed, width;  // width 0: no link
  };
  const Case cases[] = {
      {"8 GT/s x16 card in an x16 port", 3, 16, 3, 0xFFFF, true, 3, 16, 0, 3, 16},
      {"x8 card in an x16 port", 3, 16, 3, 0xFFFF, true, 3, 8, 0, 3, 8},
      {"x16 card in a port advertising x8", 3, 8, 3, 0xFFFF, true, 3, 16, 0, 3, 8},
      {"upper bundles powered down", 3, 16, 3, 0x00FF, true, 3, 16, 0, 3, 8},
      {"twelve lanes powered: x8, no x12", 3, 16, 3, 0x0FFF, true, 3, 16, 0, 3, 8},
      {"three lanes powered: x2", 3, 16, 3, 0x0007, true, 3, 16, 0, 3, 2},
      {"x1 card", 3, 16, 3, 0xFFFF, true, 3, 1, 0, 3, 1},
      {"lane 0 powered down: nothing trains", 3, 16, 3, 0xFFFE, true, 3, 16, 0, 1, 0},
      {"port advertising width 0", 3, 0, 3, 0xFFFF, true, 3, 16, 0, 1, 0},
      {"port advertising width 12", 3, 12, 3, 0xFFFF, true, 3, 16, 0, 3, 8},
      {"target 2.5 GT/s", 3, 16, 1, 0xFFFF, true, 3, 16, 0, 1, 16},
      {"target 5 GT/s", 3, 16, 2, 0xFFFF, true, 3, 16, 0, 2, 16},
      {"5 GT/s card", 3, 16, 3, 0xFFFF, true, 2, 16, 0, 2, 16},
      {"2.5 GT/s card", 3, 16, 3, 0xFFFF, true, 1, 16, 0, 1, 16},
      {"port limited to 5 GT/s", 2, 16, 3, 0xFFFF, true, 3, 16, 0, 2, 16},
      {"processor fused without 8 GT/s", 3, 16, 3, 0xFFFF, false, 3, 16, 0, 2, 16},
      {"fuse leaves 2.5 GT/s alone", 3, 16, 1, 0xFFFF, false, 3, 16, 0, 1, 16},
      {"reserved target 0 trains at 2.5 GT/s", 3, 16, 0, 0xFFFF, true, 3, 16, 0, 1, 16},
      {"target above 8 GT/s", 3, 16, 7, 0xFFFF, true, 3, 16, 0, 3, 16},
      {"board caps at 5 GT/s", 3, 16, 3, 0xFFFF, true, 3, 16, 2, 2, 16},
      {"board caps at 2.5 GT/s", 3, 16, 3, 0xFFFF, true, 3, 16, 1, 1, 16},
      {"cap above what both allow changes nothing", 3, 16, 2, 0xFFFF, true, 3, 16, 3, 2, 16},
      {"DMI: x4 at 5 GT/s", 2, 4, 2, 0x000F, true, 2, 4, 0, 2, 4},
      {"DMI before the speed raise", 1, 4, 1, 0x000F, true, 2, 4, 0, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PcieLinkSettings s = ShortSettings();
    s.partner.maxSpeed = c.partnerSpeed;
    s.partner.maxWidth = c.partnerWidth;
    s.faults.speedCap = c.cap;
    LinkFixture f(s, {c.nearSpeed, c.nearWidth, c.target, c.lanes, c.gen3Fuse});
    f.clock.Advance(kTrainNs + kEqualizeNs);
    const PcieLinkStatus& st = f.Status();
    if (c.width == 0) {
      EXPECT_EQ(st.state, PcieLinkState::Down) << Describe(st);
      EXPECT_FALSE(st.dataLinkActive);
      EXPECT_EQ(st.width, 0u);
      continue;
    }
    EXPECT_EQ(st.state, PcieLinkState::Up) << Describe(st);
    EXPECT_TRUE(st.dataLinkActive);
    EXPECT_EQ(st.speed, c.speed);
    EXPECT_EQ(st.width, c.width);
    // Only an 8 GT/s link equalizes.
    EXPECT_EQ(st.equalizationComplete, c.speed == kSpeed8GT);
  }
}

TEST(PcieLinkNegotiation, ALinkTakesItsLanesFromLaneZeroWithoutAGap) {
  EXPECT_EQ(UsableLanes(0x0000), 0u);
  EXPECT_EQ(UsableLanes(0x0001), 1u);
  EXPECT_EQ(UsableLanes(0x00FF), 8u);
  EXPECT_EQ(UsableLanes(0xFFF7), 3u);  // lane 3 off: lanes 4 and up are out of reach
  EXPECT_EQ(UsableLanes(0xFFFF), 16u);
  EXPECT_EQ(UsableLanes(0xFFFFFFFF), 32u);
}

TEST(PcieLinkNegotiation, LaneReversalMakesThePortsLastPhysicalLaneTheLinksLaneZero) {
  // Bundles 0 to 3 powered down on a reversed x16 port: physical lanes 8 to 15 remain, and they
  // are the link's lanes 0 to 7, so an x8 card still trains.
  EXPECT_EQ(LinkLaneMask(0xFF00, 16, true), 0x00FFu);
  EXPECT_EQ(UsableLanes(LinkLaneMask(0xFF00, 16, true)), 8u);
  // The same lanes without reversal leave lane 0 dark.
  EXPECT_EQ(UsableLanes(LinkLaneMask(0xFF00, 16, false)), 0u);
  EXPECT_EQ(LinkLaneMask(0x0001, 8, true), 0x0080u);
  EXPECT_EQ(LinkLaneMask(0x1FFFF, 16, false), 0xFFFFu);  // lanes beyond the port are not its own
}

TEST(PcieLinkNegotiation, SpeedRegistersOutsideTheKnownSpeedsAreReadAsTheNearestOne) {
  EXPECT_EQ(SpeedFromRegister(0), kSpeed2_5GT);
  EXPECT_EQ(SpeedFromRegister(1), kSpeed2_5GT);
  EXPECT_EQ(SpeedFromRegister(3), kSpeed8GT);
  EXPECT_EQ(SpeedFromRegister(15), kSpeed8GT);
  EXPECT_EQ(NegotiatedWidth(16, 16, 15), 8u);
  EXPECT_EQ(NegotiatedWidth(32, 32, 32), 16u);  // nothing wider than x16 is modelled
}
