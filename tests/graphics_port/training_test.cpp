// Training through the registers over virtual time: what Link Status, Link Status 2, the link
// state of + 0x214 and VC0's negotiation show in each phase; Link Disable and Retrain; the width
// and speed the link settles at; and each fault a board can give the slot.
#include <gtest/gtest.h>

#include "tests/graphics_port/port_fixture.h"

using namespace graphics_port_test;

namespace {

TEST(GraphicsPortTraining, EachPhaseShowsInEveryRegisterThatReportsIt) {
  PortFixture p(Board(Slot()));
  // Training: no link, nothing negotiated.
  EXPECT_EQ(p.LinkState(0), 2u);
  EXPECT_TRUE(p.Training(0));
  EXPECT_TRUE(p.Pending(0));
  EXPECT_EQ(p.Width(0), 0u);
  EXPECT_EQ(p.Read(0, 0xBA, 2) & 0x40, 0x40u) << "a card in the slot";
  // Trained at 2.5 GT/s, now equalizing for 8 GT/s: the data link runs, VC0 has negotiated.
  p.AdvanceUs(kTrainUs);
  EXPECT_EQ(p.LinkState(0), 6u);
  EXPECT_TRUE(p.Training(0));
  EXPECT_FALSE(p.Pending(0));
  EXPECT_FALSE(p.Equalized(0));
  EXPECT_EQ(p.Width(0), 16u);
  EXPECT_EQ(p.Speed(0), 1u);
  // Equalized: up at 8 GT/s.
  p.AdvanceUs(kEqualizeUs);
  EXPECT_EQ(p.LinkState(0), 7u);
  EXPECT_FALSE(p.Training(0));
  EXPECT_TRUE(p.Equalized(0));
  EXPECT_EQ(p.Speed(0), 3u);
  EXPECT_EQ(p.Read(0, 0x214) & 0xFFFF, 0xFFFFu) << "the sixteen lanes in use";
}

TEST(GraphicsPortTraining, LinkDisableTakesTheLinkDownUntilClearedThenItTrainsAgain) {
  PortFixture p(Board(Slot()));
  p.TrainAndEqualize();
  ASSERT_EQ(p.LinkState(0), 7u);
  p.Or(0, 0xB0, 1, 0x10);
  EXPECT_EQ(p.LinkState(0), 0u);
  EXPECT_EQ(p.Read(0, 0x214), 0u);
  EXPECT_TRUE(p.Pending(0));
  EXPECT_EQ(p.Width(0), 0u);
  EXPECT_FALSE(p.Equalized(0));
  p.AdvanceUs(10 * (kTrainUs + kEqualizeUs));
  EXPECT_EQ(p.LinkState(0), 0u) << "held down";
  p.And(0, 0xB0, 1, 0xEF);
  EXPECT_EQ(p.LinkState(0), 2u);
  p.TrainAndEqualize();
  EXPECT_EQ(p.LinkState(0), 7u);
  EXPECT_EQ(p.Speed(0), 3u);
}

TEST(GraphicsPortTraining, RetrainKeepsTheLinkRunningAndEqualizesAgainOnlyWhenAsked) {
  PortFixture p(Board(Slot()));
  p.TrainAndEqualize();
  p.Or(0, 0xB0, 2, 0x20);
  EXPECT_TRUE(p.Training(0));
  EXPECT_FALSE(p.Pending(0)) << "the data link stays active while it retrains";
  p.AdvanceUs(kTrainUs);
  EXPECT_EQ(p.LinkState(0), 7u) << "already equalized: no second equalization";
  // Link Control 3 Perform Equalization: the next retrain equalizes again.
  p.Or(0, 0xD98, 4, 1);
  p.Or(0, 0xB0, 2, 0x20);
  p.AdvanceUs(kTrainUs);
  EXPECT_EQ(p.LinkState(0), 6u);
  EXPECT_FALSE(p.Equalized(0));
  p.AdvanceUs(kEqualizeUs);
  EXPECT_EQ(p.LinkState(0), 7u);
  EXPECT_TRUE(p.Equalized(0));
}

struct RuleCase {
  const char* name;
  std::string board;               // graphics_port body
  std::string extra;               // other top-level keys
  std::uint32_t linkCapabilities;  // 0: leave the reset value; else written to + 0xAC
  unsigned targetSpeed;            // 0: leave; else written to + 0xD0
  unsigned width, speed;           // what the link settles at
};

// Width: min(root port width, device width, powered lanes). Speed: min(target, device maximum,
// Link Capabilities speed, the processor's 8 GT/s fuse).
TEST(GraphicsPortTraining, WidthAndSpeedAreTheLeastOfEveryLimit) {
  const RuleCase cases[] = {
      {"all 8 GT/s x16", Slot(), "", 0, 0, 16, 3},
      {"x8 card in the x16 slot", Slot("\"width\": 8"), "", 0, 0, 8, 3},
      {"x16 card behind an x8 port", "\"layout\": \"x8+x8\", " + Slot(), "", 0, 0, 8, 3},
      {"Link Capabilities width 4", Slot(), "", 0x43, 0, 4, 3},
      {"Link Capabilities speed 2", Slot(), "", 0x102, 0, 16, 2},
      {"target speed 1", Slot(), "", 0, 1, 16, 1},
      {"card tops at 5 GT/s", Slot("\"max_speed\": 2"), "", 0, 0, 16, 2},
      {"no 8 GT/s fuse", Slot(), "\"host_bridge\": {\"capability_b\": \"0x00100000\"}", 0, 0, 16, 2},
      {"fuse and target 1", Slot(), "\"host_bridge\": {\"capability_b\": \"0x00100000\"}", 0, 1, 16, 1},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    PortFixture p(Board(c.board, c.extra));
    if (c.linkCapabilities) p.Write(0, 0xAC, 4, (p.Read(0, 0xAC) & 0xFFFFFC00u) | c.linkCapabilities);
    if (c.targetSpeed) p.Write(0, 0xD0, 2, c.targetSpeed);
    // The limits are read when a training ends: retrain from scratch with them in place.
    p.Or(0, 0xB0, 1, 0x10);
    p.And(0, 0xB0, 1, 0xEF);
    p.TrainAndEqualize();
    EXPECT_EQ(p.LinkState(0), 7u);
    EXPECT_EQ(p.Width(0), c.width);
    EXPECT_EQ(p.Speed(0), c.speed);
    EXPECT_EQ(p.Equalized(0), c.speed == 3);
  }
}

TEST(GraphicsPortTraining, TheWidthLimitOfTheMarginRestoreNarrowsTheNextTraining) {
  PortFixture p(Board(Slot()));
  p.TrainAndEqualize();
  p.Write(0, 0x224, 4, 8);
  EXPECT_EQ(p.Width(0), 16u) << "takes effect at the next training";
  p.Or(0, 0xB0, 1, 0x10);
  p.And(0, 0xB0, 1, 0xEF);
  p.TrainAndEqualize();
  EXPECT_EQ(p.Width(0), 8u);
  p.Write(0, 0x224, 4, 0x1F);
  p.Or(0, 0xB0, 2, 0x20);
  p.AdvanceUs(kTrainUs);
  EXPECT_EQ(p.Width(0), 16u) << "0x1F is no limit";
}

TEST(GraphicsPortTraining, BoardFaultsOfTheSlot) {
  {
    SCOPED_TRACE("never trains");
    PortFixture p(Board(Slot("\"faults\": {\"never_trains\": true}")));
    p.AdvanceUs(100 * (kTrainUs + kEqualizeUs));
    EXPECT_EQ(p.LinkState(0), 2u);
    EXPECT_TRUE(p.Training(0));
    EXPECT_TRUE(p.Pending(0));
  }
  {
    SCOPED_TRACE("trains only to 5 GT/s");
    PortFixture p(Board(Slot("\"faults\": {\"speed_cap\": 2}")));
    p.TrainAndEqualize();
    EXPECT_EQ(p.LinkState(0), 7u);
    EXPECT_EQ(p.Speed(0), 2u);
    EXPECT_FALSE(p.Equalized(0));
  }
  {
    SCOPED_TRACE("equalization never completes");
    PortFixture p(Board(Slot("\"faults\": {\"equalization_never_completes\": true}")));
    p.AdvanceUs(kTrainUs);
    EXPECT_EQ(p.LinkState(0), 6u);
    p.AdvanceUs(kEqualizeUs);
    EXPECT_EQ(p.LinkState(0), 7u);
    EXPECT_EQ(p.Speed(0), 2u) << "falls back to 5 GT/s";
    EXPECT_FALSE(p.Equalized(0));
  }
  {
    SCOPED_TRACE("drops after a retrain");
    PortFixture p(Board(Slot("\"faults\": {\"drops_after_retrain\": true}")));
    p.TrainAndEqualize();
    ASSERT_EQ(p.LinkState(0), 7u);
    p.Or(0, 0xB0, 2, 0x20);
    p.AdvanceUs(kTrainUs);
    EXPECT_EQ(p.LinkState(0), 0u);
    EXPECT_TRUE(p.Pending(0));
    EXPECT_EQ(p.Read(0, 0xBA, 2) & 0x40, 0x40u) << "the card is still there";
  }
  {
    SCOPED_TRACE("trains only after a retrain");
    PortFixture p(Board(Slot("\"faults\": {\"trains_only_after_retrain\": true}")));
    p.TrainAndEqualize();
    EXPECT_EQ(p.LinkState(0), 0u);
    EXPECT_TRUE(p.Pending(0));
    p.Or(0, 0xB0, 2, 0x20);
    p.TrainAndEqualize();
    EXPECT_EQ(p.LinkState(0), 7u);
  }
}

TEST(GraphicsPortTraining, AnEmptySlotShowsNoPresenceAndNeverTrains) {
  PortFixture p(Board("\"slot\": {\"present\": false}"));
  p.AdvanceUs(1000);
  EXPECT_EQ(p.Read(0, 0xBA, 2) & 0x40, 0u);
  EXPECT_EQ(p.LinkState(0), 0u);
  EXPECT_TRUE(p.Pending(0));
  p.Or(0, 0xB0, 2, 0x20);
  EXPECT_EQ(p.LinkState(0), 0u) << "nothing to retrain with";
}

TEST(GraphicsPortTraining, APlatformResetTrainsTheLinkFromTheStartWithTheRegistersAtReset) {
  PortFixture p(Board(Slot()));
  p.TrainAndEqualize();
  p.Write(0, 0xD0, 2, 1);
  p.Or(0, 0xB0, 1, 0x10);
  p.M().PlatformReset(ResetKind::Warm);
  EXPECT_EQ(p.Read(0, 0xB0, 2), 0u);
  EXPECT_EQ(p.LinkState(0), 2u);
  p.TrainAndEqualize();
  EXPECT_EQ(p.Speed(0), 3u) << "the target speed is back at 8 GT/s";
}

}  // namespace
