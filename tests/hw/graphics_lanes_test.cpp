// The lane side of 0:1.0 on a bare register file: margin offsets decoded from the bundle and lane
// registers as the firmware's own encoding writes them, lane parameters through the bundle
// register, and the lane model's say over 8 GT/s (a veto at equalization, a drop when an offset
// goes far past the margin) on a real link.
#include <gtest/gtest.h>

#include <set>

#include "firmware/agent_init/graphics_port/peg_calibration_samples.h"
#include "firmware/agent_init/graphics_port/peg_margin_rules.h"
#include "sim/hw/devices/graphics_lanes.h"
#include "sim/hw/link/pcie_link.h"
#include "tests/lane_model/lane_boards.h"

namespace {

using namespace sim::hw;
namespace mr = link::marginreg;

// 0:1.0's lane registers as the root ports declare them, one x16 port whose device transmits
// with preset 7 unless a test says otherwise, and a link status the test controls.
class Lanes : public ::testing::Test {
 protected:
  explicit Lanes(link::LaneModelSettings settings = lanetest::Noiseless()) : lanes_(settings) {
    for (unsigned l = 0; l < 16; ++l) cfg_.Define({mr::Lane(l), 4, 0, 0, 0, "LANE"});
    for (unsigned b = 0; b < 8; ++b) {
      cfg_.Define({mr::BundleA(b), 4, 0, 0, 0, "B900"});
      cfg_.Define({mr::BundleB(b), 4, 0, 0, 0, "B90C"});
      cfg_.Define({graphicslanes::ParameterPort(b), 4, 0, 0, 0, "B914"});
    }
    presets_.fill(7);
    GraphicsLanesWiring w;
    w.transmitted = [this](unsigned lane) { return lanes_.Channel().PresetPoint(lane, presets_[lane]); };
    w.portLanes = [](unsigned port) { return port == 0 ? PortLaneSpan{0, 16} : PortLaneSpan{}; };
    w.linkStatus = [this](unsigned port) { return port == 0 ? &status_ : nullptr; };
    w.offsetDropsLink = [this](unsigned port) { drops_.push_back(port); };
    lanes_.Attach(cfg_, std::move(w));
    lanes_.OnLanesChanged([this] { ++changes_; });
    status_.state = link::PcieLinkState::Up;
    status_.dataLinkActive = true;
    status_.speed = link::kSpeed8GT;
    status_.width = 16;
  }

  // SetMarginOffset as the firmware does it, with the firmware's table and encoding.
  void SetOffset(unsigned lane, unsigned step) {
    const agent_init::MarginOffsetWrite e = agent_init::MarginOffsetEncoding(step);
    ASSERT_EQ(e.Status, EFI_SUCCESS) << "step " << step;
    Rmw(mr::Lane(lane), ~mr::kLaneEnable, 0);
    Rmw(mr::BundleA(lane / 2), e.AndA, e.OrA);
    Rmw(mr::BundleB(lane / 2), e.AndB, e.OrB);
    if (e.EnableLanes) Rmw(mr::Lane(lane), 0xFFFFFFFF, mr::kLaneEnable);
  }
  void Rmw(std::uint32_t offset, std::uint32_t andMask, std::uint32_t orValue) {
    ASSERT_EQ(cfg_.Write(offset, 4, (cfg_.Get(offset, 4) & andMask) | orValue), AccessStatus::Ok);
  }
  std::uint16_t ParamRead(unsigned lane, unsigned parameter) {
    const std::uint32_t reg = agent_init::LaneParamRegister(lane);
    std::uint32_t old = 0, now = 0;
    EXPECT_EQ(cfg_.Read(reg, 4, old), AccessStatus::Ok);
    EXPECT_EQ(cfg_.Write(reg, 4, agent_init::LaneParamReadCommand(lane, parameter, old)), AccessStatus::Ok);
    EXPECT_EQ(cfg_.Read(reg, 4, now), AccessStatus::Ok);
    return agent_init::LaneParamValue(now);
  }
  void ParamWrite(unsigned lane, unsigned parameter, unsigned data) {
    ASSERT_EQ(cfg_.Write(agent_init::LaneParamRegister(lane), 4, agent_init::LaneParamWriteCommand(lane, parameter, data)),
              AccessStatus::Ok);
  }

  RegisterFile cfg_{0x1000};
  GraphicsLanes lanes_;
  std::array<unsigned, 16> presets_{};
  link::PcieLinkStatus status_;
  std::vector<unsigned> drops_;
  unsigned changes_ = 0;
};

TEST_F(Lanes, EveryStepTheFirmwareWritesDecodesToItself) {
  for (unsigned step = 0; step <= 24; ++step) {
    for (unsigned lane : {0u, 5u, 15u}) {
      SetOffset(lane, step);
      EXPECT_EQ(lanes_.OffsetStep(lane), step) << "lane " << lane;
      EXPECT_EQ(lanes_.OffsetStep(lane ^ 1), 0u) << "the other lane of the bundle keeps its enable clear";
    }
  }
  EXPECT_EQ(lanes_.UnknownOffsetCodes(), 0u);
}

// Rows checked by hand against the characterised table, and the table's plain rules: B is the
// step except for step 2 (B = 1), C marks steps 12 and up. Each is read back from the registers.
TEST_F(Lanes, TheRegistersHoldTheCharacterisedValues) {
  struct Row {
    unsigned step, a, b, c;
  } rows[] = {{1, 0x40, 1, 0}, {2, 0x21, 1, 0}, {11, 0xE1, 11, 0}, {12, 0x80, 12, 1}, {24, 0xF6, 24, 1}};
  for (const Row& r : rows) {
    SetOffset(6, r.step);
    EXPECT_EQ(cfg_.Get(mr::BundleA(3), 4) >> 10 & 0xFF, r.a) << "step " << r.step;
    EXPECT_EQ(cfg_.Get(mr::BundleA(3), 4) >> 28 & 1, r.c) << "step " << r.step;
    EXPECT_EQ(cfg_.Get(mr::BundleB(3), 4) >> 11 & 0x3F, r.b) << "step " << r.step;
  }
  for (unsigned step = 1; step <= 24; ++step) {
    const auto code = link::MarginOffsetCodeOf(step);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->b, step == 2 ? 1u : step) << step;
    EXPECT_EQ(code->c, step >= 12 ? 1u : 0u) << step;
  }
  EXPECT_FALSE(link::MarginOffsetCodeOf(0));
  EXPECT_FALSE(link::MarginOffsetCodeOf(25));
}

TEST_F(Lanes, NeighbouringBitsOfTheLaneSettingsLeaveTheOffsetAlone) {
  SetOffset(9, 17);
  // What the lane settings write around the offset fields: bits 4:0 of the lane register, bits
  // 27:26 of + 0x900, bits 10:5 of + 0x90C.
  Rmw(mr::Lane(9), 0xFFFFFFEC, 0x0C);
  Rmw(mr::BundleA(4), ~(3u << 26), 3u << 26);
  Rmw(mr::BundleB(4), 0xFFFFF93F, 0x120);
  EXPECT_EQ(lanes_.OffsetStep(9), 17u);
}

TEST_F(Lanes, AnEnabledCombinationNoStepHasIsNoOffsetAndCounted) {
  SetOffset(4, 3);
  Rmw(mr::BundleB(2), 0xFFFE07FF, 2u << 11);  // A 0x40 with B 2: neither step 1 nor step 3
  EXPECT_EQ(lanes_.OffsetStep(4), 0u);
  EXPECT_EQ(lanes_.UnknownOffsetCodes(), 1u);
  Rmw(mr::BundleA(2), 0xFFFFFFFF, 1u << 26);  // still unknown: not counted again
  EXPECT_EQ(lanes_.UnknownOffsetCodes(), 1u);
}

TEST_F(Lanes, TheCountersHearEveryChangeOfAnOffsetAndNothingElse) {
  SetOffset(2, 5);
  const unsigned afterSet = changes_;
  EXPECT_GE(afterSet, 1u);
  Rmw(mr::Lane(2), 0xFFFFFFEC, 0x0C);
  EXPECT_EQ(changes_, afterSet) << "bits beside the enable change nothing the counters see";
  SetOffset(2, 0);
  EXPECT_GT(changes_, afterSet);
}

TEST_F(Lanes, CountedLanesCarryTheirOffsetsOnlyWhileTheLinkRunsAt8GT) {
  SetOffset(3, 7);
  auto counted = lanes_.CountedLanes(0);
  ASSERT_EQ(counted.size(), 16u);
  EXPECT_EQ(counted[3].offsetSteps, 7u);
  EXPECT_EQ(counted[3].forced, lanes_.Channel().PresetPoint(3, 7));
  status_.width = 8;
  EXPECT_EQ(lanes_.CountedLanes(0).size(), 8u) << "an x8 link uses the port's first eight lanes";
  status_.speed = link::kSpeed5GT;
  EXPECT_TRUE(lanes_.CountedLanes(0).empty());
  EXPECT_TRUE(lanes_.CountedLanes(1).empty()) << "a port without a link";
}

TEST_F(Lanes, ParameterReadsShowTheDistributionAndWrittenValuesStick) {
  // Every parameter of this board holds one value (0x20) until the firmware writes one.
  EXPECT_EQ(ParamRead(2, 0x33), 0x20u);
  EXPECT_EQ(ParamRead(3, 0x35), 0x20u);
  ParamWrite(3, 0x35, 0x2A);
  EXPECT_EQ(lanes_.Parameters().Written(3, 0x35), 0x2A);
  EXPECT_FALSE(lanes_.Parameters().Written(2, 0x35)) << "the odd lane's select writes the odd lane only";
  EXPECT_EQ(ParamRead(3, 0x35), 0x2Au);
  EXPECT_EQ(ParamRead(2, 0x35), 0x20u);
  ParamWrite(8, 0x39, 1);  // the calibration's preparing writes land as plain parameters
  EXPECT_EQ(ParamRead(8, 0x39), 1u);
  // A read with both lanes selected answers nothing and is counted.
  const std::uint32_t reg = agent_init::LaneParamRegister(4);
  ASSERT_EQ(cfg_.Write(reg, 4, 0x68008000u | 0x33u << 21 | 0x180000u | 0x7FFEu), AccessStatus::Ok);
  EXPECT_EQ(cfg_.Get(reg, 4) >> 1 & 0x3FFF, 0u);
  EXPECT_EQ(lanes_.RefusedParameterCommands(), 1u);
}

class ScatteredLanes : public Lanes {
 protected:
  static link::LaneModelSettings Scattered() {
    link::LaneModelSettings s = lanetest::Noiseless();
    s.lanes[6].parameters[2] = {{7, 8}, {}};
    return s;
  }
  ScatteredLanes() : Lanes(Scattered()) {}
};

TEST_F(ScatteredLanes, AnUnsettledParameterShowsItsValuesUntilWritten) {
  std::set<unsigned> seen;
  for (int i = 0; i < 64; ++i) seen.insert(ParamRead(6, 0x33));
  EXPECT_EQ(seen, (std::set<unsigned>{7, 8}));
  ParamWrite(6, 0x33, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ParamRead(6, 0x33), 8u);
}

// A lane whose margin is below zero at what the device transmits with: the port cannot hold
// 8 GT/s. Lane 7 of the default-like board closes along the post-cursor, so preset 7 is too much.
class WeakLane : public Lanes {
 protected:
  WeakLane() : Lanes(WeakSettings()) {}
  static link::LaneModelSettings WeakSettings() {
    link::LaneModelSettings s = lanetest::DefaultLike(false);
    s.lanes[7].dropPastMarginCentisteps = 400;
    return s;
  }
};

TEST_F(WeakLane, BelowZeroMarginVetoes8GTAndAGoodPresetLiftsIt) {
  for (unsigned lane = 0; lane < 16; ++lane) {
    presets_[lane] = lanes_.Channel().BestPreset(lane);
    ASSERT_GT(lanes_.Channel().PresetMargin(lane, presets_[lane]), 0.0) << lane;
  }
  EXPECT_FALSE(lanes_.Gen3Blocked(0)) << "every lane on its best candidate";
  presets_[7] = 7;
  ASSERT_LT(lanes_.Channel().PresetMargin(7, 7), 0.0);
  EXPECT_TRUE(lanes_.Gen3Blocked(0)) << "one lane below zero is enough";
  EXPECT_FALSE(lanes_.Gen3Blocked(1)) << "a port that does not own the lane";
}

TEST_F(Lanes, ALaneThatNeverDropsKeepsItsLinkWhateverTheOffset) {
  EXPECT_FALSE(lanes_.Gen3Blocked(0));
  SetOffset(4, 24);  // 12 steps past a 12-step margin
  EXPECT_TRUE(drops_.empty());
  EXPECT_FALSE(lanes_.Gen3Blocked(0));
}

class DroppingLanes : public Lanes {
 protected:
  static link::LaneModelSettings Dropping() {
    link::LaneModelSettings s = lanetest::Noiseless();
    s.lanes[4].dropPastMarginCentisteps = 500;  // five steps past its 12-step margin
    return s;
  }
  DroppingLanes() : Lanes(Dropping()) {}
};

TEST_F(DroppingLanes, AnOffsetFarPastTheMarginDropsARunningLinkAndVetoesUntilRemoved) {
  SetOffset(4, 16);
  EXPECT_TRUE(drops_.empty()) << "four steps past: errors, no drop";
  EXPECT_FALSE(lanes_.Gen3Blocked(0));
  SetOffset(4, 17);
  EXPECT_EQ(drops_, std::vector<unsigned>{0});
  EXPECT_TRUE(lanes_.Gen3Blocked(0));
  status_.state = link::PcieLinkState::Training;  // what the wiring's retrain does to it
  SetOffset(4, 18);
  EXPECT_EQ(drops_.size(), 1u) << "a link already retraining is not dropped again";
  status_.state = link::PcieLinkState::Up;
  status_.speed = link::kSpeed5GT;
  SetOffset(4, 19);
  EXPECT_EQ(drops_.size(), 1u) << "nor one that runs below 8 GT/s";
  SetOffset(4, 0);
  EXPECT_FALSE(lanes_.Gen3Blocked(0));
  status_.speed = link::kSpeed8GT;
  SetOffset(4, 20);
  EXPECT_EQ(drops_.size(), 2u);
  EXPECT_EQ(lanes_.OffsetDrops(0), 2u);
}

// On a real link, answered as the board wiring answers a drop (the link goes down at once and
// trains afresh): the veto asked at the end of equalization keeps it at 5 GT/s while the offset
// stays; with the offset gone a retrain brings 8 GT/s back.
TEST_F(DroppingLanes, OnALinkTheDropRetrainsBelow8GTAndTheLinkComesBack) {
  VirtualClock clock;
  link::PcieLink pcie(clock, link::PcieLinkSettings{});
  pcie.SetGen3Blocked([this] { return lanes_.Gen3Blocked(0); });
  clock.Advance(10'000'000);
  ASSERT_EQ(pcie.Status().speed, link::kSpeed8GT);
  // The wiring's answer to a drop.
  drops_.clear();
  SetOffset(4, 18);
  ASSERT_EQ(drops_.size(), 1u);
  pcie.SetLinkDisable(true);
  pcie.SetLinkDisable(false);
  EXPECT_FALSE(pcie.Status().dataLinkActive) << "lost at once";
  clock.Advance(10'000'000);
  EXPECT_EQ(pcie.Status().speed, link::kSpeed5GT);
  EXPECT_TRUE(pcie.Status().LinkUp());
  SetOffset(4, 0);
  pcie.RequestRetrain(false);
  clock.Advance(10'000'000);
  EXPECT_EQ(pcie.Status().speed, link::kSpeed8GT);
}

}  // namespace

namespace {

// Only forced coefficients hold a lane below zero: a lane left to the link's own equalization
// (before any coefficient write) adapts and lets the port reach 8 GT/s.
class ForcingLanes : public WeakLane {
 protected:
  ForcingLanes() {
    GraphicsLanesWiring w;
    w.transmitted = [this](unsigned lane) { return lanes_.Channel().PresetPoint(lane, presets_[lane]); };
    w.forced = [this](unsigned lane) { return forced_[lane]; };
    w.portLanes = [](unsigned port) { return port == 0 ? PortLaneSpan{0, 16} : PortLaneSpan{}; };
    w.linkStatus = [this](unsigned port) { return port == 0 ? &status_ : nullptr; };
    lanes_.Attach(cfg_, std::move(w));
  }
  std::array<bool, 16> forced_{};
};

TEST_F(ForcingLanes, OnlyForcedCoefficientsVeto8GT) {
  ASSERT_LT(lanes_.Channel().PresetMargin(7, 7), 0.0);
  EXPECT_FALSE(lanes_.Gen3Blocked(0)) << "lane 7 not forced: its equalization adapts";
  forced_[7] = true;
  EXPECT_TRUE(lanes_.Gen3Blocked(0));
}

}  // namespace
