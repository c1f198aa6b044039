// The error-counter function 0:7.0: hidden behind its device-enable bit, its window placed by a
// memory BAR and the command register, three blocks that count only once armed the way the
// margin measurement arms them, and counts that follow the lane model over virtual time.
#include <gtest/gtest.h>

#include "sim/hw/devices/error_counters.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/link/lane_errors.h"
#include "tests/lane_model/lane_boards.h"

namespace {

using namespace sim::hw;
namespace ec = errorcounters;

constexpr std::uint32_t kBase = 0xFED85000;  // where the firmware places the window
constexpr std::uint32_t Cfg(std::uint32_t reg) { return 7u << 15 | reg; }

// A machine with the host bridge and the counters, counting the lanes a test puts on each port.
class Counters : public ::testing::Test {
 protected:
  explicit Counters(link::LaneModelSettings lanes = lanetest::Noiseless()) : channel_(lanes), model_(channel_) {
    hb_ = &AddHostBridge(m_, HostBridgeSettings{});
    counters_ = &AddErrorCounters(m_, *hb_, ErrorCounterSettings{});
    counters_->SetSource({[this](unsigned port) { return ports_[port]; }, &model_});
  }

  void Enable() {
    m_.ConfigWrite(hostbridge::kDeviceEnable, 2, hostbridge::kDeviceEnableDefault | 1u << hostbridge::kEnableErrorCounters,
                   Via::Direct);
    m_.ConfigWrite(Cfg(0x10), 4, kBase, Via::Direct);
    m_.ConfigWrite(Cfg(0x14), 4, 0, Via::Direct);
    m_.ConfigWrite(Cfg(0x04), 2, 0x0002, Via::Direct);
  }
  // The blocks reset and armed in the order the measurement uses.
  void ResetBlocks() {
    for (unsigned p = 0; p < 3; ++p) {
      Write(ec::Control(p), 0x40000);
      Write(ec::EventSelect(p), 0);
    }
    for (unsigned p = 0; p < 3; ++p) Write(ec::MaskWord(p), 0xFF000000);
    for (unsigned p = 0; p < 3; ++p) Write(ec::Count(p), 0);
  }
  void Arm(bool startGroup = true) {
    for (unsigned p = 0; p < 3; ++p) Write(ec::EventSelect(p), 0xA100 + p);
    if (startGroup) Write(ec::Control(0), 0x110000);
    Wait(1'000'000);
    for (unsigned p = 0; p < 3; ++p) Write(ec::Control(p), 0x22100 + p);
  }
  void Write(std::uint32_t offset, std::uint32_t v) { m_.CpuMemWrite(kBase + offset, 4, v); }
  std::uint32_t Read(std::uint32_t offset) { return m_.CpuMemRead(kBase + offset, 4); }
  std::uint32_t CountOf(unsigned p) { return Read(ec::Count(p)); }
  void Wait(std::uint64_t ns) { m_.Clock().Advance(ns); }
  // Lanes of a port change: the wiring tells the counters.
  void SetPort(unsigned p, std::vector<link::LaneUnderCount> lanes) {
    ports_[p] = std::move(lanes);
    counters_->LanesChanged();
  }
  link::LaneUnderCount Lane(unsigned lane, unsigned offset) const {
    return {lane, channel_.PresetPoint(lane, 7), offset};
  }

  Machine m_;
  HostBridge* hb_ = nullptr;
  ErrorCounters* counters_ = nullptr;
  link::LaneChannel channel_;
  link::LaneErrorModel model_;
  std::vector<link::LaneUnderCount> ports_[3];
};

TEST_F(Counters, HiddenUntilDeviceEnableBitFourteenAndThenAnOrdinaryFunction) {
  EXPECT_EQ(m_.ConfigRead(Cfg(0), 2, Via::Direct), 0xFFFFu) << "the default enables leave it hidden";
  Enable();
  EXPECT_EQ(m_.ConfigRead(Cfg(0), 2, Via::Direct), hb_->Config().Get(0, 2)) << "the agent's vendor";
  m_.ConfigWrite(hostbridge::kDeviceEnable, 2, hostbridge::kDeviceEnableDefault, Via::Direct);
  EXPECT_EQ(m_.ConfigRead(Cfg(0), 2, Via::Direct), 0xFFFFu);
  EXPECT_EQ(m_.CpuMemRead(kBase + ec::Count(0), 4), 0xFFFFFFFFu) << "a hidden function decodes nothing";
}

TEST_F(Counters, TheWindowDecodesWhereTheBarPutsItWhileMemoryDecodeIsOn) {
  Enable();
  m_.ConfigWrite(Cfg(0x10), 4, 0xFFFFFFFF, Via::Direct);
  EXPECT_EQ(m_.ConfigRead(Cfg(0x10), 4, Via::Direct), 0xFFFFF004u) << "4 KiB, 64-bit memory";
  m_.ConfigWrite(Cfg(0x10), 4, kBase, Via::Direct);
  Write(ec::MaskWord(1), 0xFF000000);
  EXPECT_EQ(Read(ec::MaskWord(1)), 0xFF000000u);
  struct Case {
    const char* what;
    std::uint32_t command, upper;
    bool decodes;
  } cases[] = {{"memory decode on", 0x0002, 0, true},
               {"memory decode off", 0x0000, 0, false},
               {"I/O decode is not memory decode", 0x0001, 0, false},
               {"above 4 GiB", 0x0002, 1, false}};
  for (const Case& c : cases) {
    m_.ConfigWrite(Cfg(0x04), 2, c.command, Via::Direct);
    m_.ConfigWrite(Cfg(0x14), 4, c.upper, Via::Direct);
    EXPECT_EQ(Read(ec::MaskWord(1)), c.decodes ? 0xFF000000u : 0xFFFFFFFFu) << c.what;
    EXPECT_EQ(m_.Tracer().Records().back().status, c.decodes ? AccessStatus::Ok : AccessStatus::Unclaimed) << c.what;
  }
}

TEST_F(Counters, ABlockCountsOnlyOnceArmedAndAResetClearsIt) {
  Enable();
  SetPort(1, {Lane(3, 14)});  // two steps past a 12-step margin: errors every millisecond
  ResetBlocks();
  Wait(2'000'000);
  EXPECT_EQ(CountOf(1), 0u) << "reset, not armed";
  Write(ec::EventSelect(1), 0xA101);
  Write(ec::Control(1), 0x22101);
  Wait(2'000'000);
  EXPECT_EQ(CountOf(1), 0u) << "armed without the group started by block 0";
  ResetBlocks();
  Arm();
  const std::uint32_t armed = CountOf(1);
  Wait(2'000'000);
  EXPECT_GT(CountOf(1), armed);
  EXPECT_EQ(CountOf(0), 0u) << "block 0 counts port 0, which has no lanes here";
  Write(ec::Count(1), 0);
  EXPECT_NE(CountOf(1), 0u) << "the count is read-only";
  Write(ec::Control(1), 0x40000);
  EXPECT_EQ(CountOf(1), 0u) << "reset";
  Wait(2'000'000);
  EXPECT_EQ(CountOf(1), 0u) << "and stopped";
  Write(ec::Control(0), 0x40000);
  Write(ec::Control(1), 0x22101);
  Wait(2'000'000);
  EXPECT_EQ(CountOf(1), 0u) << "a reset of block 0 stops the group";
}

// The lane model's own numbers: 20 errors per millisecond one step past the margin, ten times as
// many per further step; nothing at or below the margin, and a lane without offset counts only
// when its margin is below zero.
TEST_F(Counters, CountsFollowTheLaneModelOverVirtualTime) {
  Enable();
  ResetBlocks();
  Arm();
  struct Case {
    const char* what;
    std::vector<link::LaneUnderCount> lanes;
    std::uint64_t dwellNs;
    std::uint32_t errors;
  } cases[] = {
      {"at the margin", {Lane(0, 12)}, 1'000'000, 0},
      {"one step past, 1 ms", {Lane(0, 13)}, 1'000'000, 20},
      {"one step past, 3 ms", {Lane(0, 13)}, 3'000'000, 60},
      {"two steps past, 1 ms", {Lane(0, 14)}, 1'000'000, 220},
      {"two lanes of the port add up", {Lane(0, 13), Lane(1, 13)}, 1'000'000, 40},
      {"no offset, margin above zero", {Lane(0, 0), Lane(1, 0)}, 5'000'000, 0},
  };
  for (const Case& c : cases) {
    SetPort(2, c.lanes);
    const std::uint32_t before = CountOf(2);
    Wait(c.dwellNs);
    EXPECT_EQ(CountOf(2) - before, c.errors) << c.what;
  }
}

class WeakLaneCounters : public Counters {
 protected:
  static link::LaneModelSettings WithWeakLane() {
    link::LaneModelSettings s = lanetest::Noiseless();
    s.lanes[5].peakMarginCentisteps = -150;  // below zero even at its optimum
    return s;
  }
  WeakLaneCounters() : Counters(WithWeakLane()) {}
};

TEST_F(WeakLaneCounters, ALaneWithoutOffsetCountsWhenItsMarginIsBelowZero) {
  Enable();
  ResetBlocks();
  Arm();
  SetPort(0, {Lane(4, 0), Lane(5, 0)});
  const std::uint32_t before = CountOf(0);
  Wait(1'000'000);
  // 1.5 steps past the margin: 20 × (10^1.5 − 1) / 9 per millisecond.
  EXPECT_EQ(CountOf(0) - before, 68u);
}

TEST_F(Counters, AChangeOfLanesMidDwellCountsEachStretchAsItWas) {
  Enable();
  ResetBlocks();
  Arm();
  SetPort(0, {Lane(0, 13)});
  const std::uint32_t before = CountOf(0);
  Wait(1'000'000);
  SetPort(0, {Lane(0, 0)});  // the offset taken away: the first millisecond still counts
  Wait(4'000'000);
  EXPECT_EQ(CountOf(0) - before, 20u);
}

TEST_F(Counters, APeekShowsWhatAReadWouldWithoutDisturbingTheCount) {
  Enable();
  ResetBlocks();
  Arm();
  SetPort(0, {Lane(0, 14)});
  Wait(1'000'000);
  const std::uint32_t peeked = counters_->PeekCount(0);
  EXPECT_EQ(m_.Peek(Location{Space::Mem, kBase + ec::Count(0), 4}), peeked);
  EXPECT_EQ(CountOf(0), peeked);
}

// With noise the counts are draws: the same board and the same accesses give the same counts.
TEST(ErrorCounterNoise, TheSameRunCountsTheSame) {
  auto run = [](std::uint64_t seed) {
    link::LaneModelSettings s = lanetest::DefaultLike(true, seed);
    Machine m;
    HostBridge& hb = AddHostBridge(m, HostBridgeSettings{});
    ErrorCounters& counters = AddErrorCounters(m, hb, ErrorCounterSettings{});
    link::LaneChannel channel(s);
    link::LaneErrorModel model(channel);
    const link::LaneUnderCount lane{4, channel.PresetPoint(4, 5), 15};
    counters.SetSource({[&](unsigned port) { return port == 0 ? std::vector{lane} : std::vector<link::LaneUnderCount>{}; }, &model});
    m.ConfigWrite(hostbridge::kDeviceEnable, 2, 1u << hostbridge::kEnableErrorCounters, Via::Direct);
    m.ConfigWrite(Cfg(0x10), 4, kBase, Via::Direct);
    m.ConfigWrite(Cfg(0x04), 2, 2, Via::Direct);
    m.CpuMemWrite(kBase + ec::EventSelect(0), 4, 0xA100);
    m.CpuMemWrite(kBase + ec::Control(0), 4, 0x110000);
    m.CpuMemWrite(kBase + ec::Control(0), 4, 0x22100);
    std::vector<std::uint32_t> counts;
    for (int i = 0; i < 8; ++i) {
      m.Clock().Advance(500'000);
      counts.push_back(m.CpuMemRead(kBase + ec::Count(0), 4));
    }
    return counts;
  };
  const auto first = run(0x5EED);
  EXPECT_EQ(first, run(0x5EED));
  EXPECT_NE(first, run(0x5EEE)) << "the seed draws the counts";
  EXPECT_GT(first.back(), 0u);
}

}  // namespace
