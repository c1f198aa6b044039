// The port step on the graphics-port model: what it reads without a port, the speed and width it
// writes and the link trains to, the preset tables, the target speeds around a calibration, the
// selected lane, the stepping bits, the link waits trusting the saved mask, a port that trains
// only after a retrain, the probe and its forced coefficients, and every lane layout with and
// without a card in the slot.
#include <gtest/gtest.h>

#include "firmware/agent_init/graphics_port/peg_port_step.h"
#include "firmware/include/wait_status_codes.h"
#include "tests/graphics_port_fw/peg_bench.h"

namespace pegtest {
namespace {

using namespace agent_init;

constexpr const char* kNoGen3Fuse = R"("host_bridge": {"capability_b": "0x00100000"})";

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
  bool noGen3Fuse;
  std::uint8_t policySpeed;  // PegMaxLinkSpeed[0]
  std::uint32_t speed;       // written into Link Capabilities and Link Control 2, and trained to
  bool presetsProgrammed;
};
class PortSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(PortSpeed, LimitsTheRootPortAndProgramsPresetsOnlyWith8GTs) {
  const auto& c = GetParam();
  StepBench b(GpBoard("x16", kCard, c.noGen3Fuse ? kNoGen3Fuse : ""));
  const auto linkCap = std::uint32_t(b.Get(Port(0, 0xAC)));
  const auto target = std::uint32_t(b.Get(Port(0, 0xD0, 16)));
  ASSERT_EQ(linkCap & 0xF, 3u) << "the port advertises 8 GT/s";
  b.Pcie().PegMaxLinkSpeed[0] = c.policySpeed;
  b.Pcie().PegPresetOverride = 1;
  b.Pcie().PegEndpointPreset[3] = 12;
  const auto& t = b.Step();
  // Width 16 (layout x16) in bits 9:4, the speed in 3:0, everything above bit 9 as it was.
  EXPECT_EQ(b.Get(Port(0, 0xAC)), (linkCap & 0xFFFFFC00u) | 16u << 4 | c.speed);
  EXPECT_EQ(b.Get(Port(0, 0xD0, 16)), (target & ~0xFu) | c.speed) << "target speed; other bits kept";
  EXPECT_EQ(WritesTo(t, 0, 0xDA0, 0xDBF) != 0, c.presetsProgrammed);
  EXPECT_EQ(b.Pcie().PegEndpointPreset[3], c.presetsProgrammed ? 7 : 12) << "clamped only when programmed";
  // The link set-up retrains the card within the new limits.
  EXPECT_EQ(b.Get(Port(0, 0xB2, 16)) & 0xF, c.speed);
  EXPECT_EQ(b.Get(Port(0, 0xB2, 16)) >> 4 & 0x3F, 16u);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, PortSpeed,
    ::testing::Values(SpeedCase{"No8GTFuseWithSpeed3", true, 3, 2, false},
                      SpeedCase{"No8GTFuseAutomatic", true, 0, 2, false},
                      SpeedCase{"Fused8GT", false, 3, 3, true},
                      SpeedCase{"AutomaticKeepsTheAdvertisedSpeed", false, 0, 3, true},
                      SpeedCase{"PolicyLowersTheSpeed", false, 1, 1, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(InitGraphicsPort, PresetTablesAreClampedAndWrittenAsLanePairs) {
  StepBench b;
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
  StepBench b(GpBoard("x8+x4+x4", kCard));
  std::uint32_t before[3];
  for (unsigned f = 0; f < 3; ++f) before[f] = std::uint32_t(b.Get(Port(f, 0xD0, 16)));
  b.Pcie().PegLaneCalibration = 1;
  double took = 0;
  const auto& t = b.Step(&took);
  // 0:1.0: 2.5 GT/s for the calibration, the speed of the port, its saved target again; the other
  // two: 2.5 GT/s, then theirs again.
  const auto w0 = Writes(t, Port(0, 0xD0, 16));
  ASSERT_EQ(w0.size(), 3u);
  EXPECT_EQ(w0[0] & 0xF, 1u);
  EXPECT_EQ(w0[1] & 0xF, 3u);
  EXPECT_EQ(w0[2] & 0xF, before[0] & 0xF);
  for (unsigned f = 1; f < 3; ++f) {
    const auto w = Writes(t, Port(f, 0xD0, 16));
    ASSERT_EQ(w.size(), 2u) << f;
    EXPECT_EQ(w[0], (before[f] & ~0xFu) | 1u) << f;
    EXPECT_EQ(w[1], before[f]) << f;
  }
  EXPECT_GE(took, 200000) << "the link wait and 100 ms after the calibration";
}

TEST(InitGraphicsPort, OptionSynonymsAreRewrittenInThePolicy) {
  StepBench b(GpBoard("x8+x4+x4", kCard));
  b.Pcie().PegLaneCalibration = 2;
  b.Pcie().PegPresetSearch = 2;
  const auto& t = b.Step();
  EXPECT_EQ(b.Pcie().PegLaneCalibration, 0);
  EXPECT_EQ(b.Pcie().PegPresetSearch, 1);
  EXPECT_EQ(b.Hob()->SavedData.SearchMode, 1);
  EXPECT_TRUE(Writes(t, Port(1, 0xD0, 16)).empty()) << "no calibration: the other ports' targets stay";
}

TEST(InitGraphicsPort, SelectedLaneFromRevision3) {
  for (const std::uint8_t revision : {std::uint8_t{2}, std::uint8_t{3}}) {
    StepBench b;
    b.Policy().Revision = revision;
    b.Pcie().PegSelectedLaneEnable = 1;
    b.Pcie().PegSelectedLane = 5;
    b.Set(Port(0, 0xD0C), 0x000F0000);
    for (unsigned l = 0; l < 16; ++l) b.Set(Port(0, 0xA00 + 0x10 * l), 0x00000200);
    b.Set(Port(0, 0xA00 + 0x10 * 7), 0);
    b.Step();
    if (revision == 2) {
      EXPECT_EQ(b.Get(Port(0, 0xD0C)), 0x000F0000u);
      EXPECT_EQ(b.Get(Port(0, 0xA50)) & 0x200, 0x200u);
      continue;
    }
    EXPECT_EQ(b.Get(Port(0, 0xD0C)), 0x00050000u) << "lane 5 in bits 19:16";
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
  // x8+x4+x4 with a card: no port is switched off, all three stay to look at.
  StepBench b(GpBoard("x8+x4+x4", kCard, Cpu(c.cpu)));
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
  // Bits 15 and 1 before the links are awaited; 15 cleared again when the card's coefficients are
  // forced; 14 before the switch-off.
  const auto dd8 = Writes(t, Port(0, 0xDD8));
  ASSERT_EQ(dd8.size(), 3u);
  EXPECT_EQ(dd8[0] & 0xC002, 0x8002u);
  EXPECT_EQ(dd8[1] & 0xC002, 0x0002u);
  EXPECT_EQ(dd8[2] & 0xC002, 0x4002u);
}
INSTANTIATE_TEST_SUITE_P(Processors, SteppingBits,
                         ::testing::Values(SteppingCase{0x000306C2, true}, SteppingCase{0x000306C3, false},
                                           SteppingCase{0x00040660, true}, SteppingCase{0x00040661, false}));

TEST(InitGraphicsPort, ControlBitFromRevision11) {
  for (const std::uint8_t revision : {std::uint8_t{10}, std::uint8_t{11}}) {
    StepBench b;
    b.Policy().Revision = revision;
    b.Pcie().PegSetControlBit = 1;
    b.Step();
    EXPECT_EQ(b.Get(Port(0, 0x25C)) & 1, revision == 11 ? 1u : 0u);
  }
}

// ---- every layout, with and without a card ----

struct LayoutCase {
  const char* what;
  const char* layout;
  bool card;
  std::uint8_t width;            // MaxLinkWidth written, and the width a card trains to
  std::size_t presetWrites[3];   // lane equalization registers written per port
  std::uint8_t enablesAfter;     // 0:0.0 + 0x54 afterwards (0x1F before)
  std::uint8_t bundlesDown;
  std::uint8_t linkDownMask;
};
class EveryLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EveryLayout, ProgramsWaitsAndSwitchesOff) {
  const auto& c = GetParam();
  StepBench b(GpBoard(c.layout, c.card ? kCard : kEmptySlot));
  b.Pcie().PegPresetOverride = 1;
  double took = 0;
  const auto& t = b.Step(&took);
  ASSERT_FALSE(Writes(t, Port(0, 0xAC)).empty());
  EXPECT_EQ(Writes(t, Port(0, 0xAC)).back() >> 4 & 0x3F, c.width);
  for (unsigned f = 0; f < 3; ++f) EXPECT_EQ(WritesTo(t, f, 0xDA0, 0xDBF), c.presetWrites[f]) << f;
  EXPECT_EQ(b.Get(HostBridge(0x54, 8)), c.enablesAfter);
  EXPECT_EQ(PoweredDownBundles(t), c.bundlesDown);
  EXPECT_EQ(b.Group().BundlesPoweredDown(), c.bundlesDown);
  EXPECT_EQ(b.Hob()->SavedData.LinkDownMask, c.linkDownMask);
  EXPECT_GE(took, 100000) << "a normal boot's link wait runs its whole bound";
  EXPECT_TRUE(b.ExpiredWaits().empty()) << "and that is no fault";
  // The link set-up of an occupied port: + 0x22C low half 0x2020, + 0x258 bit 29.
  EXPECT_EQ(Writes(t, Port(0, 0x258)), c.card ? std::vector<std::uint64_t>{0x20000000u} : std::vector<std::uint64_t>{});
  EXPECT_EQ(Writes(t, Port(0, 0x22C)), c.card ? std::vector<std::uint64_t>{0x2020u} : std::vector<std::uint64_t>{});
  const auto& link = b.Group().Link(0).Status();
  if (c.card) {
    EXPECT_TRUE(link.dataLinkActive);
    EXPECT_EQ(b.Get(Port(0, 0xB2, 16)) & 0x3FF, std::uint64_t(c.width) << 4 | 3) << "the card at 8 GT/s";
  } else {
    EXPECT_FALSE(link.dataLinkActive);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Layouts, EveryLayout,
    ::testing::Values(
        // x16: a card keeps 0:1.0; without one 0:1.0 is switched off, hidden, all bundles down.
        LayoutCase{"X16Card", "x16", true, 16, {8, 0, 0}, 0x1F, 0x00, 0xFE},
        LayoutCase{"X16Empty", "x16", false, 16, {8, 0, 0}, 0x17, 0xFF, 0xFF},
        // x8+x8: an empty slot takes 0:1.0's link and four bundles, but 0:1.0 stays visible.
        LayoutCase{"X8X8Card", "x8+x8", true, 8, {4, 4, 0}, 0x1F, 0x00, 0xFE},
        LayoutCase{"X8X8Empty", "x8+x8", false, 8, {4, 4, 0}, 0x1F, 0x0F, 0xFF},
        // x8+x4+x4: the same for 0:1.0; 0:1.1 and 0:1.2 stay.
        LayoutCase{"X8X4X4Card", "x8+x4+x4", true, 8, {4, 2, 2}, 0x1F, 0x00, 0xFE},
        LayoutCase{"X8X4X4Empty", "x8+x4+x4", false, 8, {4, 2, 2}, 0x1F, 0x0F, 0xFF},
        // Strap value 1: no preset table, nothing switched off.
        LayoutCase{"ReservedCard", "reserved", true, 16, {0, 0, 0}, 0x1F, 0x00, 0xFE},
        LayoutCase{"ReservedEmpty", "reserved", false, 16, {0, 0, 0}, 0x1F, 0x00, 0xFF}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(InitGraphicsPort, X8CardInX16SlotPowersDownTheBundlesItLeaves) {
  StepBench b(GpBoard("x16", R"({"present": true, "max_speed": 3, "width": 8})"));
  b.Step();
  EXPECT_EQ(b.Group().BundlesPoweredDown(), 0xF0) << "bundles 4 to 7";
  EXPECT_EQ(b.Get(Port(0, 0xB2, 16)) & 0x3FF, 8u << 4 | 3) << "the card keeps its x8 link at 8 GT/s";
  EXPECT_EQ(b.Hob()->SavedData.LinkDownMask, 0xFE);
}

TEST(InitGraphicsPort, X8CardOnReversedLanesPowersDownTheOtherEnd) {
  StepBench b(GpBoard("x16", R"({"present": true, "max_speed": 3, "width": 8})", "", R"("lanes_reversed": true)"));
  b.Step();
  EXPECT_EQ(b.Group().BundlesPoweredDown(), 0x0F) << "bundles 0 to 3";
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

PegSavedData* SavedBlockInPool(StepBench& b, std::uint8_t mask) {
  void* block = nullptr;
  if (EFI_ERROR(b.Fx().F().AllocatePool(sizeof(PegSavedData), &block)) || block == nullptr) return nullptr;
  PegSavedData saved{};
  saved.LinkDownMask = mask;
  *static_cast<PegSavedData*>(block) = saved;
  return static_cast<PegSavedData*>(block);
}

TEST_P(ResumeWait, TrustsTheSavedLinkDownMask) {
  const auto& c = GetParam();
  StepBench b(GpBoard("x8+x8", kCard));  // a card behind 0:1.0, nothing behind 0:1.1
  if (c.s3) b.Fx().F().SetBootMode(BOOT_ON_S3_RESUME);
  if (c.query) b.Set("cfg:00:1f.0+0xa2/16", 0x0020);
  PegSavedData* block = SavedBlockInPool(b, c.savedMask);
  ASSERT_NE(block, nullptr);
  if (c.savedBlock) b.Pcie().PegSavedDataIn = block;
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
        ResumeCase{"S3TrustsTheMask", true, false, true, 0xFE, 20000, -1},
        ResumeCase{"BootStateQueryTrustsTheMask", false, true, true, 0xFE, 20000, -1},
        // A saved mask of 0 trusts every port to come up: 0:1.1 does not, and that shows.
        ResumeCase{"ZeroMaskWaitsForEveryPort", true, false, true, 0x00, 120000, 0x02},
        ResumeCase{"APortDownSinceTheBlockWasSaved", true, false, true, 0xF8, 120000, 0x02},
        // Without a valid block, or on a normal boot, the wait runs its whole bound, silently.
        ResumeCase{"S3WithoutABlock", true, false, false, 0xFE, 120000, -1},
        ResumeCase{"NormalBootIgnoresTheMask", false, false, true, 0xFE, 120000, -1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ResumeWait, NormalBootWaitsTheWholeBoundEvenWithEveryLinkUp) {
  StepBench b;
  double took = 0;
  const auto& t = b.Step(&took);
  EXPECT_GE(took, 100000);
  // The link wait reads the port once and polls only ports not yet up; then the stuck-port check,
  // the switch-off's probe and link set-up, the last channel wait and the mask look once each.
  EXPECT_EQ(Reads(t, Port(0, 0x11A, 16)), 6u);
}

// ---- retraining a stuck port ----

constexpr const char* kStuckCard = R"({"present": true, "faults": {"trains_only_after_retrain": true}})";

TEST(RetrainStuckPorts, APortThatTrainsOnlyAfterARetrain) {
  StepBench b(GpBoard("x16", kStuckCard));
  ASSERT_FALSE(b.Group().Link(0).Status().dataLinkActive) << "the fresh training ended down";
  double took = 0;
  const auto& t = b.Step(&took);
  // Link Disable set and cleared around + 0x25C bit 9, then the retrain.
  std::vector<std::uint64_t> control;
  for (auto v : Writes(t, Port(0, 0xB0, 16))) control.push_back(v & 0x30);
  ASSERT_GE(control.size(), 3u);
  EXPECT_EQ(std::vector<std::uint64_t>(control.begin(), control.begin() + 3), (std::vector<std::uint64_t>{0x10, 0x00, 0x20}));
  EXPECT_EQ(b.Get(Port(0, 0x25C)) & 0x200, 0x200u);
  EXPECT_GE(took, 300000) << "three full link waits on a normal boot";
  EXPECT_TRUE(b.Group().Link(0).Status().dataLinkActive);
  EXPECT_EQ(b.Hob()->SavedData.LinkDownMask, 0xFE) << "the port came up after the retrain";
  EXPECT_TRUE(b.ExpiredWaits().empty());
}

TEST(RetrainStuckPorts, OnResumeTheSavedMaskIsClearedAndTheRetrainedPortAwaited) {
  StepBench b(GpBoard("x16", kStuckCard));
  b.Fx().F().SetBootMode(BOOT_ON_S3_RESUME);
  b.Pcie().PegSavedDataIn = SavedBlockInPool(b, 0xFE);
  double took = 0;
  b.Step(&took);
  // The first wait trusted 0:1.0 and ran out: that shows. The mask is cleared, the wait before the
  // retrain runs out as expected (silently), the one after it ends once the port is up.
  EXPECT_GE(took, 200000);
  EXPECT_LT(took, 220000);
  EXPECT_EQ(b.ExpiredWaits(), (std::vector<std::uint64_t>{Expired(wait_codes::kPegTrustedPortsUp, 0x01)}));
  EXPECT_EQ(b.Hob()->SavedData.LinkDownMask, 0xFE);
}

TEST(RetrainStuckPorts, NoCardNoRetrain) {
  StepBench b(GpBoard("x16", kEmptySlot));
  const auto& t = b.Step();
  EXPECT_TRUE(Writes(t, Port(0, 0x25C)).empty());
  for (auto v : Writes(t, Port(0, 0xB0, 16))) EXPECT_EQ(v & 0x20, 0u);
}

// ---- the probe and the forced coefficients ----

TEST(ProbeSlotDevice, PointsTheBusNumbersAtTheCardAndBack) {
  StepBench b;  // the default board's display card behind 0:1.0
  b.Set(Port(0, 0x18), 0x00FFFF00);
  const auto& t = b.Step();
  const auto w = Writes(t, Port(0, 0x18));
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[0], 0x00010100u) << "secondary and subordinate bus 1";
  EXPECT_EQ(w[1], 0x00000000u);
  ASSERT_FALSE(Writes(t, CfgAt(1, 0, 0, 0, 16)).empty());
  EXPECT_EQ(Writes(t, CfgAt(1, 0, 0, 0, 16)).front(), 0u) << "the card takes its bus number";
  EXPECT_GE(Reads(t, CfgAt(1, 0, 0, 0x4C)), 1u) << "its Link Capabilities, from its capability list";
}

TEST(ProbeSlotDevice, An8GTCardGetsItsPresetsForcedFromLaneZerosFullSwing) {
  StepBench b;  // the default board's display card behind 0:1.0
  for (unsigned l = 0; l < 16; ++l) b.Pcie().PegEndpointPreset[l] = 7;
  b.Pcie().PegEndpointPreset[3] = 4;
  b.Pcie().PegEndpointPreset[9] = 1;
  const unsigned fs = b.Group().FullSwing(0);
  ASSERT_EQ(fs, 48u) << "the default board's lane 0";
  const auto& t = b.Step();
  // Preset 7 at 48: pre 4.8 -> 5, post 9.6 -> 10, main 33; preset 4: all main; preset 1: post
  // 48 x 0.167 = 8.016 -> 8, main 40.
  for (unsigned l = 0; l < 16; ++l) {
    const auto forced = b.Group().ForcedCoefficients(l);
    const sim::hw::link::TransmitterCoefficients want = l == 3 ? sim::hw::link::TransmitterCoefficients{0, 48, 0}
                                                       : l == 9 ? sim::hw::link::TransmitterCoefficients{0, 40, 8}
                                                                : sim::hw::link::TransmitterCoefficients{5, 33, 10};
    EXPECT_TRUE(b.Group().LaneForced(l)) << l;
    EXPECT_EQ(forced, want) << l;
  }
  // Then bit 15 of + 0xDD8 cleared, Perform Equalization, a retrain, and the link back at 8 GT/s.
  EXPECT_EQ(b.Get(Port(0, 0xDD8)) & 0x8000, 0u);
  EXPECT_EQ(b.Get(Port(0, 0xD98)) & 1, 1u);
  EXPECT_EQ(b.Get(Port(0, 0xB2, 16)) & 0x3FF, 16u << 4 | 3);
  EXPECT_TRUE(b.ExpiredWaits().empty());
  EXPECT_EQ(Reads(t, Port(0, 0x814)), 1u) << "one full-swing reading serves every lane";
}

TEST(ProbeSlotDevice, NoForcingBelow8GTsOrOnAnEarly306C0) {
  struct Case {
    const char* what;
    std::string board;
  };
  for (const Case& c : {Case{"a 5 GT/s card", GpBoard("x16", R"({"present": true, "max_speed": 2})")},
                        Case{"stepping 1", GpBoard("x16", kCard, Cpu(0x000306C1))}}) {
    StepBench b(c.board);
    const auto& t = b.Step();
    EXPECT_TRUE(Writes(t, Port(0, 0x814)).empty()) << c.what;
    for (unsigned l = 0; l < 16; ++l) EXPECT_FALSE(b.Group().LaneForced(l)) << c.what << " " << l;
  }
}

}  // namespace
}  // namespace pegtest
