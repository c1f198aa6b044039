// The lane electrical settings on both links and both processor groups: which steps run, in what
// order, with which values, a few rows checked against the documented bits, not the table restated.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "firmware/agent_init/lane_settings.h"
#include "tests/agent_dmi/dmi_bench.h"

namespace dmitest {
namespace {

using sim::hw::Dir;
using sim::hw::Space;
using testsupport::Accesses;

constexpr std::uint32_t kFirst1 = 0x000306C1;  // the processor class and stepping with the longer list
constexpr std::uint32_t kOther = 0x000306C3;

std::vector<sim::hw::TraceRecord> Dmi(DmiBench& b) {
  return b.Fx().Run([&] { agent_init::ProgramLaneSettings(&b.Policy(), kMchBar, kDmiBar, 0, 0); }, "AgentBringup");
}
std::vector<sim::hw::TraceRecord> Graphics(DmiBench& b, std::uint8_t variant) {
  return b.Fx().Run([&] { agent_init::ProgramLaneSettings(&b.Policy(), kMchBar, 0, 1, variant); }, "AgentBringup");
}

// Writes of the lane registers (DmiBar, the graphics port's configuration space, the mailbox
// spaces), in order, as locations; the mailbox's own command and data registers left out.
std::vector<sim::hw::TraceRecord> LaneWrites(const std::vector<sim::hw::TraceRecord>& trace) {
  std::vector<sim::hw::TraceRecord> out;
  for (const auto& r : Accesses(trace, Dir::Write)) {
    const bool dmi = r.space == Space::Mem && r.address >= kDmiBar && r.address < kDmiBar + 0x1000;
    const bool cfg = r.space == Space::Cfg && r.Loc().Device() == 1;
    if (dmi || cfg || r.space == Space::Mailbox) out.push_back(r);
  }
  return out;
}
std::vector<std::string> Locations(const std::vector<sim::hw::TraceRecord>& writes) {
  std::vector<std::string> out;
  for (const auto& r : writes) out.push_back(sim::hw::FormatLocation(r.Loc()));
  return out;
}
std::uint32_t LastWrite(const std::vector<sim::hw::TraceRecord>& writes, const std::string& loc) {
  std::uint32_t v = 0xDEADBEEF;
  for (const auto& r : writes)
    if (sim::hw::FormatLocation(r.Loc()) == loc) v = std::uint32_t(r.value);
  return v;
}
std::string Cfg10(std::uint32_t fn, std::uint32_t reg, unsigned bits = 32) {
  char s[40];
  std::snprintf(s, sizeof s, "cfg:00:01.%u+0x%03x/%u", fn, reg, bits);
  return s;
}

TEST(LaneSettingTable, ThirtyStepsInOrder) {
  const auto t = agent_init::LaneSettingTable();
  ASSERT_EQ(t.Count, 30u);
  for (std::uint32_t i = 0; i < t.Count; ++i) EXPECT_EQ(t.Rows[i].Step, i + 1);
}

TEST(LaneSettingsDmi, OtherProcessorsTouchOnlyTheCommonSteps) {
  DmiBench b(Cpu(kOther));
  auto& fx = b.Fx();
  for (std::uint32_t r : {0xC28u, 0xC38u}) fx.Set(Mem(kDmiBar + r), 0xFFFFFFFF);
  fx.Set("mbx:b:0x0c0c8001", 0xFFFFFFFF);
  const auto writes = LaneWrites(Dmi(b));
  // Steps 1, 7, 11, 15, 21, 24, 25, 26, 27, 28 and 30: 4 lanes, 2 bundles each, the mailbox
  // register of step 21, the three link registers, the first two graphics-port bundles.
  const std::vector<std::string> expected = {
      Mem(kDmiBar + 0xA00), Mem(kDmiBar + 0xA10), Mem(kDmiBar + 0xA20), Mem(kDmiBar + 0xA30),  // 1
      Mem(kDmiBar + 0x90C), Mem(kDmiBar + 0x92C),                                              // 7
      Mem(kDmiBar + 0x910), Mem(kDmiBar + 0x930),                                              // 11
      Mem(kDmiBar + 0x80C), Mem(kDmiBar + 0x82C),                                              // 15
      "mbx:b:0x0c0c8001",                                                                      // 21
      Mem(kDmiBar + 0xC28), Mem(kDmiBar + 0xC38), Mem(kDmiBar + 0x260),                        // 24 to 26
      Mem(kDmiBar + 0x900), Mem(kDmiBar + 0x920),                                              // 27
      Mem(kDmiBar + 0x904), Mem(kDmiBar + 0x924),                                              // 28
      Cfg10(0, 0x91C), Cfg10(0, 0x93C),                                                        // 30
  };
  EXPECT_EQ(Locations(writes), expected);
  EXPECT_EQ(fx.Get(Mem(kDmiBar + 0xC28)), 0xFFFFFFF3u) << "bits 4:0 = 0x13";
  EXPECT_EQ(fx.Get(Mem(kDmiBar + 0xC38)), 0xFFFFFFBFu) << "bit 6 cleared";
  EXPECT_EQ(fx.Get(Mem(kDmiBar + 0x260)) & 3, 2u);
  EXPECT_EQ(fx.Get("mbx:b:0x0c0c8001"), 0xE07FFFFFu) << "bits 28:23 cleared";
  EXPECT_EQ(fx.Get(Mem(kDmiBar + 0xA30)) & 0x1F, 0x0Cu);
  // Step 30 on the graphics port's own bundles, whatever they held: bit 28 cleared, 29 and 27 set.
  EXPECT_EQ(LastWrite(writes, Cfg10(0, 0x93C)) & 0x38000000u, 0x28000000u);
}

TEST(LaneSettingsDmi, TheFirstClassAtStepping1GetsTheLongerList) {
  DmiBench b(Cpu(kFirst1));
  auto& fx = b.Fx();
  fx.Set(Mem(kDmiBar + 0xC28), 0xFFFFFFFF);
  const auto writes = LaneWrites(Dmi(b));
  EXPECT_EQ(fx.Get(Mem(kDmiBar + 0xA34)) & 0x800, 0x800u) << "step 2 on the last lane";
  EXPECT_EQ(fx.Get(Mem(kDmiBar + 0xC28)) & 0x1F, 0u);
  EXPECT_EQ(fx.Get(Mem(kDmiBar + 0xC38)) & 0x40, 0x40u);
  // Steps 13, 14 and 16 on 0x80C: bit 8 set, bits 22:21 set.
  EXPECT_EQ(fx.Get(Mem(kDmiBar + 0x82C)), 0x00600100u);
  EXPECT_EQ(fx.Get(Mem(kDmiBar + 0x930)), 0x80000000u) << "bits 31:29 = 0b100";
  // The mailbox rows in space B at their first-class addresses, and step 22 in space A.
  EXPECT_EQ(fx.Get("mbx:b:0x0c008018"), 0x00000C00u);
  EXPECT_EQ(fx.Get("mbx:b:0x0c088018"), 0x10000000u);
  EXPECT_EQ(fx.Get("mbx:a:0x0c308803"), 0x40064000u);
  EXPECT_EQ(fx.Get("mbx:b:0x0c0c8001"), 0u) << "the other processors' address is not used";
  const auto locs = Locations(writes);
  EXPECT_EQ(std::count(locs.begin(), locs.end(), std::string("mbx:b:0x0c0c8018")), 2) << "steps 20 and 21";
  // Each row is one pass over the bundles before the next: 0x904's two passes (5, 6) come whole.
  const auto first904 = std::find(locs.begin(), locs.end(), Mem(kDmiBar + 0x904));
  ASSERT_NE(first904, locs.end());
  EXPECT_EQ(*(first904 + 1), Mem(kDmiBar + 0x924));
  EXPECT_EQ(*(first904 + 2), Mem(kDmiBar + 0x904));
}

TEST(LaneSettingsGraphics, SixteenLanesEightBundlesAndTheVariant) {
  for (const std::uint8_t variant : {0, 1, 2}) {
    DmiBench b(Cpu(kOther, R"("host_bridge": {"device_enable": "0x001F"})"));
    const auto writes = LaneWrites(Graphics(b, variant));
    const auto locs = Locations(writes);
    EXPECT_EQ(std::count(locs.begin(), locs.end(), Cfg10(0, 0xAF0)), 1) << "lane 15";
    EXPECT_EQ(std::count(locs.begin(), locs.end(), Cfg10(0, 0xB00)), 0) << "no lane 16";
    EXPECT_EQ(std::count(locs.begin(), locs.end(), Cfg10(0, 0x9FC)), 1) << "step 30 on bundle 7";
    // Nothing answers in the graphics port here: every read is all ones, so a write shows the
    // row's AND mask and OR value. 0x904 steps 3 and 4 (each a pass of its own), then 28.
    std::vector<std::uint32_t> bundle7;
    for (const auto& r : writes)
      if (sim::hw::FormatLocation(r.Loc()) == Cfg10(0, 0x9E4)) bundle7.push_back(std::uint32_t(r.value));
    ASSERT_EQ(bundle7.size(), 3u);
    EXPECT_EQ(bundle7[0] & 0x1F, variant == 1 ? 0x0Cu : 0x02u);
    EXPECT_EQ((bundle7[1] >> 5) & 0x1F, variant == 1 ? 0x0Eu : 0x03u);
    EXPECT_EQ(b.Fx().Get("mbx:b:0x0c008001") >> 25 & 0x1F, variant == 1 ? 0x0Eu : 0x03u) << "step 18";
    // 0xC38 and 0x260 as 16-bit registers of each of the three root ports.
    for (std::uint32_t fn = 0; fn < 3; ++fn) {
      EXPECT_EQ(std::count(locs.begin(), locs.end(), Cfg10(fn, 0xC38, 16)), 1) << fn;
      EXPECT_EQ(std::count(locs.begin(), locs.end(), Cfg10(fn, 0x260, 16)), 1) << fn;
    }
    EXPECT_EQ(std::count(locs.begin(), locs.end(), Cfg10(0, 0xC24)), 0) << "step 23 is for the first class at stepping 1";
  }
}

TEST(LaneSettingsGraphics, BundleSettingFollowsTheRevision) {
  for (const std::uint8_t revision : {2, 3}) {
    DmiBench b(Cpu(kOther));
    b.Policy().Revision = revision;
    for (std::uint8_t i = 0; i < 8; ++i) b.Pcie().PegBundleSetting[i] = std::uint8_t(i + 1);
    const auto writes = LaneWrites(Graphics(b, 0));
    for (std::uint32_t bundle = 0; bundle < 8; ++bundle) {
      // Step 10 is the first write of each 0x910; step 11 comes after.
      std::uint32_t first = 0;
      for (const auto& r : writes)
        if (sim::hw::FormatLocation(r.Loc()) == Cfg10(0, 0x910 + 0x20 * bundle)) {
          first = std::uint32_t(r.value);
          break;
        }
      EXPECT_EQ((first >> 6) & 0xF, revision == 2 ? 8u : bundle + 1) << "revision " << int(revision) << " bundle " << bundle;
    }
  }
}

}  // namespace
}  // namespace dmitest
