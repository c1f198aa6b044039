// The port step on the root ports' registers: what it reads without a port, the speed and width
// it writes, the preset tables, the target speeds around a calibration, the selected lane, the
// stepping bits, the link waits trusting the saved mask, and every lane layout with and without a
// device in the slot.
#include <gtest/gtest.h>

#include "firmware/agent_init/graphics_port/peg_port_step.h"
#include "firmware/include/wait_status_codes.h"
#include "tests/graphics_port_fw/peg_bench.h"

namespace pegtest {
namespace {

using namespace agent_init;

std::size_t WritesTo(const std::vector<TraceRecord>& t, unsigned fn, unsigned from, unsigned to) {
  std::size_t n = 0;
  for (const auto& r : t) {
    if (r.space != sim::hw::Space::Cfg || r.dir != Dir::Write) continue;
    const auto l = r.Loc();
    n += l.Bus() == 0 && l.Device() == 1 && l.Function() == fn && l.Register() >= from && l.Register() <= to;
  }
  return n;
}
// The bundles whose power-down bit was written set (0:1.0 may be hidden afterwards).
std::uint8_t PoweredDownBundles(const std::vector<TraceRecord>& t) {
  std::uint8_t mask = 0;
  for (unsigned bundle = 0; bundle < 8; ++bundle) {
    const auto w = Writes(t, Port(0, 0x91C + 0x20 * bundle));
    if (!w.empty() && (w.back() & 0x80000000u)) mask = std::uint8_t(mask | 1u << bundle);
  }
  return mask;
}

// A card in the slot of 0:1.0 with its link up at `speed` x`width`.
void CardInSlot(PegBench& b, unsigned width = 16, unsigned speed = 3) {
  b.Set(Port(0, 0xBA, 8), 0x40);
  b.Set(Port(0, 0xB2, 16), width << 4 | speed);
  b.Set(Port(0, 0x214), 0x00070000);
  b.Set(Port(0, 0x11A, 16), 0);
}
// A port without a device: no link, its virtual channel pending.
void EmptyPort(PegBench& b, unsigned fn) {
  b.Set(Port(fn, 0xBA, 8), 0);
  b.Set(Port(fn, 0x214), 0);
  b.Set(Port(fn, 0x11A, 16), 2);
}

TEST(InitGraphicsPort, WithoutItsFirstRootPortReadsOnlyThatPortsVendorId) {
  StepBench b;
  b.EnablePorts(0x11);  // 0:1.0 to 0:1.2 hidden
  b.Pcie().PegPresetSearch = 2;
  const auto& t = b.Step();
  EXPECT_EQ(b.Status(), EFI_SUCCESS);
  EXPECT_EQ(TouchesOf(t, 0, 1, 0), 1u);
  EXPECT_EQ(Reads(t, Port(0, 0x00, 16)), 1u);
  EXPECT_EQ(TouchesOf(t, 0, 1, 1) + TouchesOf(t, 0, 1, 2), 0u);
  for (const auto& r : t) EXPECT_NE(r.dir, Dir::Write) << sim::hw::FormatLocation(r.Loc());
  EXPECT_EQ(b.Pcie().PegPresetSearch, 2) << "the options are not even normalized";
  EXPECT_EQ(b.Hob()->SavedData.SearchMode, 0) << "the saved block is not loaded";
}

TEST(InitGraphicsPort, MchBarThatDoesNotDecodeProgramsNothing) {
  StepBench b;
  b.Set(HostBridge(0x48), kMchBar);
  const auto& t = b.Step();
  EXPECT_EQ(b.Status(), EFI_NOT_READY);
  for (const auto& r : t) EXPECT_NE(r.dir, Dir::Write) << sim::hw::FormatLocation(r.Loc());
}

struct SpeedCase {
  const char* what;
  std::uint32_t fuse;         // 0:0.0 + 0xE8
  std::uint8_t policySpeed;   // PegMaxLinkSpeed[0]
  std::uint32_t linkCap;      // 0:1.0 + 0xAC before
  std::uint32_t speed;        // written into Link Capabilities and Link Control 2
  bool presetsProgrammed;
};
class PortSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(PortSpeed, LimitsTheRootPortAndProgramsPresetsOnlyWith8GTs) {
  const auto& c = GetParam();
  StepBench b;
  CardInSlot(b);  // 0:1.0 stays visible to look at afterwards
  b.Set(HostBridge(0xE8), c.fuse);
  b.Set(Port(0, 0xAC), c.linkCap);
  b.Set(Port(0, 0xD0, 16), 0x0041);
  b.Pcie().PegMaxLinkSpeed[0] = c.policySpeed;
  b.Pcie().PegPresetOverride = 1;
  b.Pcie().PegEndpointPreset[3] = 12;
  const auto& t = b.Step();
  // Width 16 (layout 3) in bits 9:4, the speed in 3:0, everything above bit 9 as it was.
  EXPECT_EQ(b.Get(Port(0, 0xAC)), (c.linkCap & 0xFFFFFC00u) | 16u << 4 | c.speed);
  EXPECT_EQ(b.Get(Port(0, 0xD0, 16)), 0x0040u | c.speed) << "target speed; bits above 3:0 kept";
  EXPECT_EQ(WritesTo(t, 0, 0xDA0, 0xDBF) != 0, c.presetsProgrammed);
  EXPECT_EQ(b.Pcie().PegEndpointPreset[3], c.presetsProgrammed ? 7 : 12) << "clamped only when programmed";
}
INSTANTIATE_TEST_SUITE_P(
    Cases, PortSpeed,
    ::testing::Values(SpeedCase{"No8GTFuseWithSpeed3", 1u << 20, 3, 0x0F00C103, 2, false},
                      SpeedCase{"No8GTFuseAutomatic", 1u << 20, 0, 0x0F00C103, 2, false},
                      SpeedCase{"Fused8GT", 0, 3, 0x0F00C101, 3, true},
                      SpeedCase{"AutomaticKeepsTheAdvertisedSpeed", 0, 0, 0x0F00C102, 2, true},
                      SpeedCase{"PolicyLowersTheSpeed", 0, 1, 0x0F00C103, 1, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(InitGraphicsPort, PresetTablesAreClampedAndWrittenAsLanePairs) {
  StepBench b;
  CardInSlot(b);
  auto& c = b.Pcie();
  c.PegPresetOverride = 1;
  for (unsigned i = 0; i < 16; ++i) c.PegRootPortPreset[i] = 8, c.PegEndpointPreset[i] = 7, c.PegEndpointHint[i] = 2;
  c.PegRootPortPreset[2] = 10;  // -> 8
  c.PegEndpointPreset[3] = 9;
  c.PegEndpointHint[3] = 7;     // -> 2
  b.Set(Port(0, 0xDA4), 0xFFFFFFFF);
  b.Step();
  EXPECT_EQ(c.PegRootPortPreset[2], 8);
  EXPECT_EQ(c.PegEndpointHint[3], 2);
  // Lanes 2 and 3: RP 8, EP 7, H 2 and RP 8, EP 9, H 2; bits 7:4, 15, 23:20 and 31 kept.
  EXPECT_EQ(b.Get(Port(0, 0xDA4)), 0x80F080F0u | 0x2708u | 0x2908u << 16);
}

TEST(InitGraphicsPort, CalibrationRunsTheLinksAt2GTsAndRestoresTheirTargets) {
  StepBench b;
  b.Set(Port(0, 0xAC), 0x00000103);
  for (unsigned f = 0; f < 3; ++f) b.Set(Port(f, 0xD0, 16), 0x0020 | (3 - f));
  b.Pcie().PegLaneCalibration = 1;
  double took = 0;
  const auto& t = b.Step(&took);
  // 0:1.0: 2.5 GT/s for the calibration, the speed of the port (8 GT/s), its saved target again.
  const auto w = Writes(t, Port(0, 0xD0, 16));
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0] & 0xF, 1u);
  EXPECT_EQ(w[1] & 0xF, 3u);
  EXPECT_EQ(w[2] & 0xF, 3u);
  EXPECT_EQ(Writes(t, Port(1, 0xD0, 16)), (std::vector<std::uint64_t>{0x21, 0x22}));
  EXPECT_EQ(Writes(t, Port(2, 0xD0, 16)), (std::vector<std::uint64_t>{0x21, 0x21}));
  EXPECT_GE(took, 200000) << "the link wait and 100 ms after the calibration";
}

TEST(InitGraphicsPort, OptionSynonymsAreRewrittenInThePolicy) {
  StepBench b;
  b.Pcie().PegLaneCalibration = 2;
  b.Pcie().PegPresetSearch = 2;
  for (unsigned f = 0; f < 3; ++f) b.Set(Port(f, 0xD0, 16), 2);
  const auto& t = b.Step();
  EXPECT_EQ(b.Pcie().PegLaneCalibration, 0);
  EXPECT_EQ(b.Pcie().PegPresetSearch, 1);
  EXPECT_EQ(b.Hob()->SavedData.SearchMode, 1);
  EXPECT_TRUE(Writes(t, Port(1, 0xD0, 16)).empty()) << "no calibration: the other ports' targets stay";
}

TEST(InitGraphicsPort, SelectedLaneFromRevision3) {
  for (const std::uint8_t revision : {std::uint8_t{2}, std::uint8_t{3}}) {
    StepBench b;
    CardInSlot(b);
    b.Policy().Revision = revision;
    b.Pcie().PegSelectedLaneEnable = 1;
    b.Pcie().PegSelectedLane = 5;
    b.Set(Port(0, 0xD0C), 0x001F0000);
    for (unsigned l = 0; l < 16; ++l) b.Set(Port(0, 0xA00 + 0x10 * l), 0x00000200);
    b.Set(Port(0, 0xA00 + 0x10 * 7), 0);
    b.Step();
    if (revision == 2) {
      EXPECT_EQ(b.Get(Port(0, 0xD0C)), 0x001F0000u);
      EXPECT_EQ(b.Get(Port(0, 0xA50)) & 0x200, 0x200u);
      continue;
    }
    EXPECT_EQ(b.Get(Port(0, 0xD0C)), 0x00150000u) << "lane 5 in bits 19:16, bit 20 kept";
    for (unsigned l = 0; l < 16; ++l)
      EXPECT_EQ(b.Get(Port(0, 0xA00 + 0x10 * l)) & 0x200, l == 5 ? 0u : 0x200u) << l;
  }
}

struct SteppingCase {
  std::uint32_t cpu;
  bool early;
};
class SteppingBits : public ::testing::TestWithParam<SteppingCase> {};

TEST_P(SteppingBits, PreparationAndLaneBits) {
  const auto& c = GetParam();
  StepBench b(Cpu(c.cpu), 0);  // x8+x4+x4: no port is switched off, all three stay to look at
  CardInSlot(b);
  for (unsigned f = 0; f < 3; ++f) b.Set(Port(f, 0xC24), 0x00010000);
  b.Set(Port(0, 0x490), 0xFFFFFFFF);
  for (unsigned bundle = 0; bundle < 8; ++bundle) b.Set(Port(0, 0x918 + 0x20 * bundle), 0x0000000F);
  b.Set(Port(0, 0x308), 0x11111111);
  const auto& t = b.Step();
  EXPECT_EQ(b.Get(Port(0, 0x490)), 0xEFFFFFFFu);
  for (unsigned bundle = 0; bundle < 8; ++bundle) EXPECT_EQ(b.Get(Port(0, 0x918 + 0x20 * bundle)), 0x3u);
  EXPECT_EQ(b.Get(Port(0, 0xD14)) & 0x10, 0x10u) << "both graphics-port classes";
  EXPECT_EQ(b.Get(Port(0, 0xD24)) & 0x4, c.early ? 0x4u : 0u);
  for (unsigned f = 0; f < 3; ++f) EXPECT_EQ(b.Get(Port(f, 0xC24)), c.early ? 0x20u : 0u) << f;
  EXPECT_EQ(Writes(t, Port(0, 0x308)), (std::vector<std::uint64_t>{0x11111111})) << "written back unchanged";
  // The four write-backs in their order.
  std::vector<unsigned> order;
  for (const auto& r : t)
    if (r.dir == Dir::Write && r.space == sim::hw::Space::Cfg)
      for (unsigned reg : {0x308u, 0x314u, 0x32Cu, 0x330u})
        if (r.Loc().Register() == reg && r.Loc().Device() == 1) order.push_back(reg);
  EXPECT_EQ(order, (std::vector<unsigned>{0x308, 0x314, 0x32C, 0x330}));
  EXPECT_EQ(b.Get(Port(0, 0xDD8)) & 0xC002, 0xC002u) << "bits 15 and 1, later 14";
}
INSTANTIATE_TEST_SUITE_P(Processors, SteppingBits,
                         ::testing::Values(SteppingCase{0x000306C2, true}, SteppingCase{0x000306C3, false},
                                           SteppingCase{0x00040660, true}, SteppingCase{0x00040661, false}));

TEST(InitGraphicsPort, ControlBitFromRevision11) {
  for (const std::uint8_t revision : {std::uint8_t{10}, std::uint8_t{11}}) {
    StepBench b;
    CardInSlot(b);
    b.Policy().Revision = revision;
    b.Pcie().PegSetControlBit = 1;
    b.Step();
    EXPECT_EQ(b.Get(Port(0, 0x25C)) & 1, revision == 11 ? 1u : 0u);
  }
}

// ---- every layout, with and without a device ----

struct LayoutCase {
  const char* what;
  unsigned layout;
  bool card;
  std::uint8_t enables;          // device enables before: the ports the layout has
  std::uint8_t width;            // MaxLinkWidth written
  std::size_t presetWrites[3];   // lane equalization registers written per port
  std::uint8_t enablesAfter;     // 0:0.0 + 0x54 afterwards
  std::uint8_t linkDisabled;     // ports with Link Disable set afterwards
  std::uint8_t bundlesDown;
  std::uint8_t linkDownMask;
};
class EveryLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EveryLayout, ProgramsWaitsAndSwitchesOff) {
  const auto& c = GetParam();
  StepBench b("{}", c.layout);
  b.Pcie().PegPresetOverride = 1;
  for (unsigned f = 1; f < 3; ++f) EmptyPort(b, f);
  if (c.card)
    CardInSlot(b);
  else
    EmptyPort(b, 0);
  b.EnablePorts(c.enables);
  double took = 0;
  const auto& t = b.Step(&took);
  ASSERT_FALSE(Writes(t, Port(0, 0xAC)).empty());
  EXPECT_EQ(Writes(t, Port(0, 0xAC)).back() >> 4 & 0x3F, c.width);
  for (unsigned f = 0; f < 3; ++f) EXPECT_EQ(WritesTo(t, f, 0xDA0, 0xDBF), c.presetWrites[f]) << f;
  EXPECT_EQ(b.Get(HostBridge(0x54, 8)), c.enablesAfter);
  std::uint8_t disabled = 0;
  for (unsigned f = 0; f < 3; ++f)
    if (Writes(t, Port(f, 0xB0, 8)).size() && (Writes(t, Port(f, 0xB0, 8)).back() & 0x10))
      disabled = std::uint8_t(disabled | 1u << f);
  EXPECT_EQ(disabled, c.linkDisabled);
  EXPECT_EQ(PoweredDownBundles(t), c.bundlesDown);
  EXPECT_EQ(b.Hob()->SavedData.LinkDownMask, c.linkDownMask);
  EXPECT_GE(took, 100000) << "a normal boot's link wait runs its whole bound";
  EXPECT_TRUE(b.ExpiredWaits().empty()) << "and that is no fault";
  // The link set-up of an occupied port: + 0x22C low half 0x2020, + 0x258 bit 29.
  EXPECT_EQ(Writes(t, Port(0, 0x258)), c.card ? std::vector<std::uint64_t>{0x20000000u} : std::vector<std::uint64_t>{});
  EXPECT_EQ(Writes(t, Port(0, 0x22C)), c.card ? std::vector<std::uint64_t>{0x2020u} : std::vector<std::uint64_t>{});
}
INSTANTIATE_TEST_SUITE_P(
    Layouts, EveryLayout,
    ::testing::Values(
        // x16: a card keeps 0:1.0; without one all three ports go, 0:1.0 hidden, all bundles down.
        LayoutCase{"X16Card", 3, true, 0x19, 16, {8, 0, 0}, 0x19, 0x0, 0x00, 0xFE},
        LayoutCase{"X16Empty", 3, false, 0x19, 16, {8, 0, 0}, 0x11, 0x1, 0xFF, 0xFF},
        // x8+x8: an empty slot takes 0:1.0's link and four bundles, but 0:1.0 stays visible.
        LayoutCase{"X8X8Card", 2, true, 0x1D, 8, {4, 4, 0}, 0x1D, 0x0, 0x00, 0xFE},
        LayoutCase{"X8X8Empty", 2, false, 0x1D, 8, {4, 4, 0}, 0x1D, 0x1, 0x0F, 0xFF},
        // x8+x4+x4: the same for 0:1.0; 0:1.1 and 0:1.2 stay.
        LayoutCase{"X8X4X4Card", 0, true, 0x1F, 8, {4, 2, 2}, 0x1F, 0x0, 0x00, 0xFE},
        LayoutCase{"X8X4X4Empty", 0, false, 0x1F, 8, {4, 2, 2}, 0x1F, 0x1, 0x0F, 0xFF},
        // Strap value 1: no preset table, nothing switched off.
        LayoutCase{"Strap1Card", 1, true, 0x19, 16, {0, 0, 0}, 0x19, 0x0, 0x00, 0xFE},
        LayoutCase{"Strap1Empty", 1, false, 0x19, 16, {0, 0, 0}, 0x19, 0x0, 0x00, 0xFF}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(InitGraphicsPort, X8X8EmptySlotHandlesAnExistingThirdPort) {
  // With 0:1.2 answering after all, it is switched off and hidden; 0:1.1 is left alone.
  StepBench b("{}", 2);
  for (unsigned f = 0; f < 3; ++f) EmptyPort(b, f);
  const auto& t = b.Step();
  EXPECT_EQ(b.Get(HostBridge(0x54, 8)), 0x1Du) << "0:1.2 hidden, 0:1.0 and 0:1.1 visible";
  EXPECT_EQ(b.Get(Port(2, 0xD20)) & 0x40000000u, 0x40000000u);
  EXPECT_EQ(b.Get(Port(0, 0xD20)) & 0x40000000u, 0u);
  EXPECT_TRUE(Writes(t, Port(1, 0xB0, 8)).empty());
}

// ---- the link waits on a resume ----

struct ResumeCase {
  const char* what;
  bool s3, query;
  bool savedBlock;
  std::uint8_t savedMask;
  double maxUs;
  std::int64_t expiredInstance;  // -1: nothing reported
};
class ResumeWait : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(ResumeWait, TrustsTheSavedLinkDownMask) {
  const auto& c = GetParam();
  StepBench b("{}", 2);
  CardInSlot(b);
  EmptyPort(b, 1);
  b.EnablePorts(0x1D);
  if (c.s3) b.Fx().F().SetBootMode(BOOT_ON_S3_RESUME);
  if (c.query) b.Set("cfg:00:1f.0+0xa2/16", 0x0020);
  void* block = nullptr;
  ASSERT_EQ(b.Fx().F().AllocatePool(sizeof(PegSavedData), &block), EFI_SUCCESS);
  PegSavedData saved{};
  saved.LinkDownMask = c.savedMask;
  *static_cast<PegSavedData*>(block) = saved;
  if (c.savedBlock) b.Pcie().PegSavedDataIn = static_cast<PegSavedData*>(block);
  double took = 0;
  b.Step(&took);
  EXPECT_LT(took, c.maxUs);
  EXPECT_EQ(b.Hob()->PegSavedDataValid, c.savedBlock ? 1 : 0);
  EXPECT_EQ(b.Hob()->SavedData.LinkDownMask, 0xFE) << "0:1.1 has no link, 0:1.2 is not there";
  const auto codes = b.ExpiredWaits();
  if (c.expiredInstance < 0)
    EXPECT_TRUE(codes.empty());
  else
    EXPECT_EQ(codes, (std::vector<std::uint64_t>{Expired(wait_codes::kPegTrustedPortsUp, std::uint32_t(c.expiredInstance))}));
}
INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeWait,
    ::testing::Values(
        // 0:1.1 had no link when the block was saved: only 0:1.0 is waited for, and it is up.
        ResumeCase{"S3TrustsTheMask", true, false, true, 0xFE, 5000, -1},
        ResumeCase{"BootStateQueryTrustsTheMask", false, true, true, 0xFE, 5000, -1},
        // A saved mask of 0 trusts every port to come up: 0:1.1 does not, and that shows.
        ResumeCase{"ZeroMaskWaitsForEveryPort", true, false, true, 0x00, 105000, 0x02},
        ResumeCase{"APortDownSinceTheBlockWasSaved", true, false, true, 0xF8, 105000, 0x02},
        // Without a valid block, or on a normal boot, the wait runs its whole bound, silently.
        ResumeCase{"S3WithoutABlock", true, false, false, 0xFE, 105000, -1},
        ResumeCase{"NormalBootIgnoresTheMask", false, false, true, 0xFE, 105000, -1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ResumeWait, NormalBootWaitsTheWholeBoundEvenWithEveryLinkUp) {
  StepBench b;
  CardInSlot(b);
  double took = 0;
  const auto& t = b.Step(&took);
  EXPECT_GE(took, 100000);
  // The link wait reads the port once and polls only ports not yet up; then the stuck-port check,
  // the switch-off's probe and link set-up, the last channel wait and the mask look once each.
  EXPECT_EQ(Reads(t, Port(0, 0x11A, 16)), 6u);
}

// ---- retraining a stuck port ----

// 0:1.0 has a device whose link comes up only 5 ms after a Retrain Link.
struct StuckPort {
  double retrainedAtNs = -1;
  explicit StuckPort(PegBench& b) {
    auto& config = b.Fx().M().Pci().Root(1, 0)->Config();
    auto& clock = b.Fx().M().Clock();
    b.Set(Port(0, 0xBA, 8), 0x40);
    config.Define({0xB0, 2});
    config.OnWrite(0xB0, [this, &clock](const sim::hw::RegisterWrite& w) {
      if (w.Set(0x20) && retrainedAtNs < 0) retrainedAtNs = double(clock.NowNs());
    });
    config.Define({0x11A, 2});
    config.OnRead(0x11A, [this, &clock](std::uint32_t) -> std::uint32_t {
      return retrainedAtNs >= 0 && double(clock.NowNs()) >= retrainedAtNs + 5e6 ? 0 : 2;
    });
  }
};

TEST(RetrainStuckPorts, APortThatTrainsOnlyAfterARetrain) {
  StepBench b;
  StuckPort stuck(b);
  std::vector<TraceRecord> t;
  double took = 0;
  t = b.Step(&took);
  // Link Disable set and cleared around + 0x25C bit 9, then the retrain.
  std::vector<std::uint64_t> control;
  for (auto v : Writes(t, Port(0, 0xB0, 16))) control.push_back(v & 0x30);
  ASSERT_GE(control.size(), 3u);
  EXPECT_EQ(std::vector<std::uint64_t>(control.begin(), control.begin() + 3), (std::vector<std::uint64_t>{0x10, 0x00, 0x20}));
  EXPECT_EQ(b.Get(Port(0, 0x25C)) & 0x200, 0x200u);
  EXPECT_GE(took, 300000) << "three full link waits on a normal boot";
  EXPECT_GE(stuck.retrainedAtNs, 0);
  EXPECT_EQ(b.Hob()->SavedData.LinkDownMask, 0xFE) << "the port came up after the retrain";
  EXPECT_TRUE(b.ExpiredWaits().empty());
}

TEST(RetrainStuckPorts, OnResumeTheSavedMaskIsClearedAndTheRetrainedPortAwaited) {
  StepBench b;
  StuckPort stuck(b);
  b.Fx().F().SetBootMode(BOOT_ON_S3_RESUME);
  void* block = nullptr;
  ASSERT_EQ(b.Fx().F().AllocatePool(sizeof(PegSavedData), &block), EFI_SUCCESS);
  PegSavedData saved{};
  saved.LinkDownMask = 0xFE;
  *static_cast<PegSavedData*>(block) = saved;
  b.Pcie().PegSavedDataIn = static_cast<PegSavedData*>(block);
  double took = 0;
  b.Step(&took);
  // The first wait trusted 0:1.0 and ran out: that shows. The mask is cleared, the wait before the
  // retrain runs out as expected (silently), the one after it ends once the port is up.
  EXPECT_GE(took, 205000);
  EXPECT_LT(took, 215000);
  EXPECT_EQ(b.ExpiredWaits(), (std::vector<std::uint64_t>{Expired(wait_codes::kPegTrustedPortsUp, 0x01)}));
  EXPECT_EQ(b.Hob()->SavedData.LinkDownMask, 0xFE);
}

TEST(RetrainStuckPorts, NoDeviceNoRetrain) {
  StepBench b;
  EmptyPort(b, 0);
  const auto& t = b.Step();
  EXPECT_TRUE(Writes(t, Port(0, 0x25C)).empty());
  for (auto v : Writes(t, Port(0, 0xB0, 16))) EXPECT_EQ(v & 0x20, 0u);
}

// ---- the probe ----

TEST(ProbeSlotDevice, PointsTheBusNumbersAtTheDeviceAndBack) {
  StepBench b;
  CardInSlot(b);
  b.Set(Port(0, 0x18), 0x00FFFF00);
  const auto& t = b.Step();
  const auto w = Writes(t, Port(0, 0x18));
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[0], 0x00010100u) << "secondary and subordinate bus 1";
  EXPECT_EQ(w[1], 0x00000000u);
  EXPECT_EQ(Writes(t, CfgAt(1, 0, 0, 0, 16)).front(), 0u) << "the device takes its bus number";
  // Nothing answers behind a port that forwards nothing: no speed, no forced coefficients.
  EXPECT_TRUE(Writes(t, Port(0, 0x814)).empty());
}

}  // namespace
}  // namespace pegtest
