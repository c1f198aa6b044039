// What the port group shares over its lanes: the bundle power-down bits that take lanes from the
// links (in reversed order when the board reverses the lanes), and the lane command register of
// 0:1.0 with its full-swing reads and forced coefficients.
#include <gtest/gtest.h>

#include "sim/hw/link/lane_channel.h"
#include "tests/graphics_port/port_fixture.h"

using namespace graphics_port_test;
namespace gp = sim::hw::graphicsport;

namespace {

void PowerDown(PortFixture& p, std::initializer_list<unsigned> bundles) {
  for (unsigned b : bundles) p.Or(0, 0x91C + 0x20 * b, 4, 1u << 31);
}

struct PowerCase {
  const char* name;
  std::string board;
  std::initializer_list<unsigned> bundles;
  unsigned width0, width1;  // widths of 0:1.0 and 0:1.1 after training (0: no link)
};

TEST(GraphicsPortLanes, PoweredDownBundlesTakeTheirLanesFromTheLinks) {
  const std::string x16 = Slot();
  const std::string x16Reversed = "\"lanes_reversed\": true, " + Slot();
  const std::string x8x8 = "\"layout\": \"x8+x8\", " + Slot() + ", \"slot_1\": {\"train_us\": 10, \"equalization_us\": 30}";
  const PowerCase cases[] = {
      {"x16, bundles 4-7 down", x16, {4, 5, 6, 7}, 8, 0},
      {"x16, bundles 2-7 down", x16, {2, 3, 4, 5, 6, 7}, 4, 0},
      {"x16, bundle 0 down: lane 0 gone", x16, {0}, 0, 0},
      // Reversed: the link's lane 0 sits on physical lane 15 (bundle 7).
      {"reversed, bundles 0-3 down", x16Reversed, {0, 1, 2, 3}, 8, 0},
      {"reversed, bundles 4-7 down", x16Reversed, {4, 5, 6, 7}, 0, 0},
      {"reversed, bundle 6 down", x16Reversed, {6}, 2, 0},
      // x8+x8: bundles 0-3 are 0:1.0's lanes 0-7, bundles 4-7 0:1.1's lanes 8-15.
      {"x8+x8, bundles 6-7 down", x8x8, {6, 7}, 8, 4},
      {"x8+x8, bundles 2-3 down", x8x8, {2, 3}, 4, 8},
  };
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(c.name);
    PortFixture p(Board(c.board, "\"host_bridge\": {\"device_enable\": 31}"));
    p.TrainAndEqualize();
    PowerDown(p, c.bundles);
    // Lanes the running link used went away: it trains again with what is left.
    p.TrainAndEqualize();
    EXPECT_EQ(p.Width(0), c.width0);
    EXPECT_EQ(p.LinkState(0), c.width0 ? 7u : 0u);
    if (p.Group().PortExists(1)) {
      EXPECT_EQ(p.Width(1), c.width1);
    }
  }
}

TEST(GraphicsPortLanes, PoweringBundlesUpAgainWidensTheNextTraining) {
  PortFixture p(Board(Slot()));
  PowerDown(p, {4, 5, 6, 7});
  p.TrainAndEqualize();
  ASSERT_EQ(p.Width(0), 8u);
  EXPECT_EQ(p.Group().BundlesPoweredDown(), 0xF0u);
  for (unsigned b = 4; b < 8; ++b) p.And(0, 0x91C + 0x20 * b, 4, 0x7FFFFFFF);
  EXPECT_EQ(p.Width(0), 8u) << "more lanes do not retrain a running link";
  p.Or(0, 0xB0, 1, 0x10);
  p.And(0, 0xB0, 1, 0xEF);
  p.TrainAndEqualize();
  EXPECT_EQ(p.Width(0), 16u);
}

TEST(GraphicsPortLanes, AReadCommandMakesTheLaneCommandRegisterShowTheFullSwing) {
  PortFixture p(Board("\"full_swing\": 44"));
  for (unsigned lane : {0u, 5u, 15u}) {
    SCOPED_TRACE(lane);
    const std::uint32_t command = lane << 19 | 0x02840000;
    p.Write(0, 0x814, 4, command);
    const std::uint32_t v = p.Read(0, 0x814);
    EXPECT_EQ((v >> 6) & 0x3F, 44u);
    EXPECT_EQ(v & ~0xFC0u, command) << "the rest reads as written";
    p.Write(0, 0x814, 4, 0);
    EXPECT_EQ(p.Read(0, 0x814), 0u);
  }
  EXPECT_FALSE(p.Group().LaneForced(0)) << "a read forces nothing";
}

TEST(GraphicsPortLanes, TheLaneModelsFullSwingWinsOverTheBoards) {
  PortFixture p(Board("\"full_swing\": 44"));
  sim::hw::link::LaneModelSettings lanes;
  lanes.lanes[3].fullSwing = 63;
  const sim::hw::link::LaneChannel channel(lanes);
  p.Group().SetLaneChannel(&channel);
  p.Write(0, 0x814, 4, 3u << 19 | 0x02840000);
  EXPECT_EQ((p.Read(0, 0x814) >> 6) & 0x3F, 63u);
  p.Group().SetLaneChannel(nullptr);
  EXPECT_EQ((p.Read(0, 0x814) >> 6) & 0x3F, 44u);
}

TEST(GraphicsPortLanes, ACoefficientWriteForcesThoseCursorsOnThatLaneOnly) {
  PortFixture p(Board(""));
  // lane << 19 | bit 18 | main << 12 | pre << 6 | post: preset 7 at full swing 63 is 6, 44, 13.
  p.Write(0, 0x814, 4, 9u << 19 | 0x40000 | 44u << 12 | 6u << 6 | 13u);
  p.Write(0, 0x814, 4, 0);
  EXPECT_TRUE(p.Group().LaneForced(9));
  EXPECT_EQ(p.Group().ForcedCoefficients(9), (sim::hw::link::TransmitterCoefficients{6, 44, 13}));
  EXPECT_FALSE(p.Group().LaneForced(8));
  EXPECT_EQ(p.Group().ForcedCoefficients(8), (sim::hw::link::TransmitterCoefficients{}));
  // A later write to the lane replaces it; a platform reset forgets them all.
  p.Write(0, 0x814, 4, 9u << 19 | 0x40000 | 63u << 12);
  EXPECT_EQ(p.Group().ForcedCoefficients(9), (sim::hw::link::TransmitterCoefficients{0, 63, 0}));
  p.M().PlatformReset(ResetKind::Warm);
  EXPECT_FALSE(p.Group().LaneForced(9));
}

TEST(GraphicsPortLanes, LayoutRulesPutEachPortOnItsOwnLanes) {
  EXPECT_EQ(gp::LanesOf(gp::kLayoutX8X4X4, 2), (gp::PortLanes{12, 4}));
  EXPECT_EQ(gp::LanesOf(gp::kLayoutX8X8, 2), (gp::PortLanes{}));
  EXPECT_EQ(gp::BundleOf(15, false), 7u);
  EXPECT_EQ(gp::BundleOf(0, true), 7u);
  // 0:1.2 of x8+x4+x4 on reversed lanes sits on physical lanes 3..0: bundles 1 and 0.
  EXPECT_EQ(gp::PoweredLinkLanes(gp::kLayoutX8X4X4, 2, 0x01, true), 0x3u);
  EXPECT_EQ(gp::PoweredLinkLanes(gp::kLayoutX8X4X4, 2, 0x80, false), 0x3u);
}

}  // namespace
