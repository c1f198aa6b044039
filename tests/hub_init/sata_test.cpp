// SATA set-up: controller settings, lane tables filtered by the straps, the board's tuning values,
// the port enables; and the SATA mode settings routine.
#include <gtest/gtest.h>

#include "firmware/hub_init/hub_steps.h"
#include "firmware/platform/hub_identity.h"
#include "tests/support/hub_fixture.h"

namespace hubtest {
using namespace testsupport;  // the hub fixture and its queries
namespace {

// Device 0x1F is 31 in decimal, the number that the trace filter further down compares with.
constexpr const char* kMap = "cfg:00:1f.2+0x90/8";
constexpr const char* kPorts = "cfg:00:1f.2+0x92/8";

// Ends in a comma because the boot helper appends the management keys directly behind it.
std::string Straps(std::uint8_t strap) {
  char s[64];
  std::snprintf(s, sizeof s, R"("lane_straps": {"strap_byte": "0x%02X"}, )", strap);
  return s;
}

// hubKeys is placed ahead of the management keys in the same object, so a fragment that is not
// empty must end in a comma. top is passed on separately, for keys such as "init" that stand
// outside the hub's own.
HubBoot Boot(std::uint16_t id, std::uint8_t rev, const std::string& hubKeys = "", const std::string& top = "",
             std::function<void(HubPolicyRecords&)> edit = {}) {
  return BootHub({.overlay = HubOverlay(id, rev, hubKeys + MatchingMgmt(id, rev), top), .usbOn = false, .editPolicy = std::move(edit)});
}

// Gives the register of each write to 0:31.2 in trace order. Reads are left out, so an empty
// result means that the controller was not changed, not that it was never looked at.
std::vector<std::uint32_t> SataConfigWrites(const HubBoot& boot) {
  std::vector<std::uint32_t> regs;
  for (const auto& r : boot.Trace())
    if (r.space == sim::hw::Space::Cfg && r.dir == sim::hw::Dir::Write && r.Loc().Device() == 31 && r.Loc().Function() == 2)
      regs.push_back(r.Loc().Register());
  return regs;
}

// The policy enables tuning on both shared ports. That no write reaches 0xEA002154 therefore shows
// that the strap filter covers the tuning rows as well as the lane tables.
TEST(SataSetup, SharedLaneGivenToPciExpressIsSkippedSeries1) {
  // Class 2 with bit 4: lane block 0x2000 (SATA port 4) belongs to PCI Express.
  const HubBoot boot = Boot(0x8C4E, 0x04, Straps(0x10), "", [](HubPolicyRecords& p) {
    p.tuning.PortGen[4][0] = {0x15, 1};
    p.tuning.PortGen[5][0] = {0x15, 1};
  });
  const auto ops = SidebandOps(boot.Outcome());
  EXPECT_TRUE(WritesInBlock(ops, 0xEA, 0x2000).empty());
  // S2 (18 settings), S4 (one), the first-generation tuning rows (two) on the lane that stays.
  EXPECT_EQ(WritesInBlock(ops, 0xEA, 0x2200).size(), 21u);
  EXPECT_EQ(WritesTo(ops, 0xEA002354), 1u);
  EXPECT_EQ(WritesTo(ops, 0xEA002154), 0u);
  // Bits 0 to 3 and bit 5 are set and bit 4 is clear: the port that lost its lane is not enabled
  // either.
  EXPECT_EQ(boot.Get(kPorts), 0x2Fu);
}

// Strap bits 7 and 6 take two lanes away from SATA. The port enables end as 0x0C, so ports 2 and 3
// remain.
TEST(SataSetup, SharedLanesGivenToPciExpressAreSkippedSeries2) {
  const HubBoot boot = Boot(0x9C43, 0x02, Straps(0xC0));
  const auto ops = SidebandOps(boot.Outcome());
  EXPECT_TRUE(WritesInBlock(ops, 0xEA, 0x2400).empty());
  EXPECT_TRUE(WritesInBlock(ops, 0xEA, 0x2600).empty());
  EXPECT_EQ(WritesInBlock(ops, 0xEA, 0x2000).size(), 19u);  // S2 18 settings + S4
  EXPECT_EQ(WritesInBlock(ops, 0xEA, 0x8000).size(), 1u);   // the common block is never filtered
  EXPECT_EQ(boot.Get(kPorts), 0x0Cu);
}

// The strap bits count differently in each series. On series 1, bits 4 and 5 remove ports 4 and 5
// and bits 7:6 have no effect: 0x20 turns 0x3F into 0x1F. Series 2 has four ports in the opposite
// order, from bit 7 for port 0 down to bit 4 for port 3: 0x80 turns 0x0F into 0x0E and 0x10 turns
// it into 0x07.
struct PortEnableCase {
  std::uint16_t deviceId;
  std::uint8_t strap;
  std::uint8_t enables;
};
class SataPortEnables : public ::testing::TestWithParam<PortEnableCase> {};
TEST_P(SataPortEnables, FollowTheStraps) {
  const auto& c = GetParam();
  EXPECT_EQ(Boot(c.deviceId, 0x03, Straps(c.strap)).Get(kPorts), c.enables);
}
INSTANTIATE_TEST_SUITE_P(Straps, SataPortEnables,
                         ::testing::Values(PortEnableCase{0x8C44, 0x00, 0x3F}, PortEnableCase{0x8C44, 0x30, 0x0F},
                                           PortEnableCase{0x8C44, 0x20, 0x1F}, PortEnableCase{0x8C44, 0xC0, 0x3F},
                                           PortEnableCase{0x9C43, 0x00, 0x0F}, PortEnableCase{0x9C43, 0x80, 0x0E},
                                           PortEnableCase{0x9C43, 0x10, 0x07}, PortEnableCase{0x9C43, 0xF0, 0x00}),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores here and needs
                           // each name to be unique, so the device id and the strap are both part
                           // of it.
                           char name[32];
                           std::snprintf(name, sizeof name, "hub%04X_strap%02X", info.param.deviceId, info.param.strap);
                           return std::string(name);
                         });

// The value 0x4A is wider than the six-bit field and is cut to 0x0A. In the top byte the kept bits
// 31:30 are 11 and the field is 001010, which gives 0xCA; the low byte works out the same.
TEST(SataTuning, PolicyValueLandsInItsFieldOnly) {
  const HubBoot boot = Boot(0x8C52, 0x03, "", R"("init": {"sb:0xea:0x2554": "0xffffffff"})",
                            [](HubPolicyRecords& p) { p.tuning.PortGen[0][1] = {0x4A, 1}; });
  const auto ops = SidebandOps(boot.Outcome());
  ASSERT_EQ(WritesTo(ops, 0xEA002554), 1u);
  // Bits 29:24 and 5:0 take 0x4A AND 0x3F; the rest of the register is kept.
  EXPECT_EQ(boot.Get("sb:0xea:0x2554"), 0xCAFFFFCAu);
  // The 115 table rows of class 1 plus a single row, since a second-generation value is written to
  // one register.
  EXPECT_EQ(Writes(ops, 0xEA).size(), 115u + 1u);
}

TEST(SataTuning, RowsComeGenerationByGenerationInTableOrder) {
  // The policy is filled in with port 1 first, but the rows must still come out with port 0 first:
  // the order follows the tables and not the assignments.
  const HubBoot boot = Boot(0x8C44, 0x05, "", "", [](HubPolicyRecords& p) {
    p.tuning.PortGen[1][0] = {0x01, 1};
    p.tuning.PortGen[1][2] = {0x03, 1};
    p.tuning.PortGen[0][2] = {0x02, 1};
  });
  std::vector<std::uint32_t> tuning;
  for (const auto& op : Writes(SidebandOps(boot.Outcome()), 0xEA))
    if ((op.address & 0x1FF) >= 0x150 && (op.address & 0x1FF) <= 0x158 && (op.address & 0xFE00) != 0x8000) tuning.push_back(op.address);
  // S1 also writes + 0x150/+ 0x154 on class 0 only; on class 3 every such write is tuning.
  // Port by port, speed by speed: port 0 third generation, then port 1 first and third.
  const std::vector<std::uint32_t> expected = {0xEA002550, 0xEA002554, 0xEA002754, 0xEA002758, 0xEA002750, 0xEA002754};
  // 0xEA002754 is expected twice because the first and the third generation of port 1 both write
  // it. Each write must keep what the earlier one left in the other bits.
  EXPECT_EQ(tuning, expected);
  EXPECT_EQ(boot.Get("sb:0xea:0x2758") & 0x3F, 0x01u);
  // The shift binds tighter than the AND, so this compares bits 29:24.
  EXPECT_EQ(boot.Get("sb:0xea:0x2750") >> 24 & 0x3F, 0x03u);
}

TEST(SataTuning, OnlyEnableOneCountsAndClassZeroHasNoTuning) {
  // The inner lambda captures enable by value because it is called after allPorts has returned; a
  // reference would dangle by then.
  auto allPorts = [](std::uint8_t enable) {
    return [enable](HubPolicyRecords& p) {
      for (auto& port : p.tuning.PortGen)
        for (auto& gen : port) gen = {0x2A, enable};
    };
  };
  // An enable of 2 does not count as on, so the total stays at the 115 table rows.
  EXPECT_EQ(Writes(SidebandOps(Boot(0x8C44, 0x05, "", "", allPorts(2)).Outcome()), 0xEA).size(), 115u);
  EXPECT_EQ(Writes(SidebandOps(Boot(0x8C44, 0x02, "", "", allPorts(1)).Outcome()), 0xEA).size(), 134u);
  // Class 1-3 with everything enabled: table A (4 ports x 5 rows) and table B (2 ports x 5 rows).
  EXPECT_EQ(Writes(SidebandOps(Boot(0x8C44, 0x05, "", "", allPorts(1)).Outcome()), 0xEA).size(), 115u + 30u);
  // Classes 4-6: table B over the four ports of series 2.
  EXPECT_EQ(Writes(SidebandOps(Boot(0x9C43, 0x02, "", "", allPorts(1)).Outcome()), 0xEA).size(), 77u + 20u);
}

// A SATA mode whose mode settings (run later by the device-settings step) write nothing to the
// SATA controller, so that every write to it seen in a boot is the set-up's.
void SataModeLeavingTheControllerAlone(HubPolicyRecords& p) { p.sata.Mode = 1; }

TEST(SataSetup, AlreadyEnabledControllerIsLeftAlone) {
  // The local name hides the helper, so the call inside has to be qualified. An unqualified Boot
  // would refer to this lambda while its type is still being deduced, which does not compile.
  auto Boot = [](std::uint16_t id, std::uint8_t rev, const std::string& hubKeys, const std::string& top) {
    return hubtest::Boot(id, rev, hubKeys, top, SataModeLeavingTheControllerAlone);
  };
  const HubBoot s1 = Boot(0x8C44, 0x05, "", R"("init": {"cfg:00:1f.2+0x92/8": "0x01"})");
  EXPECT_TRUE(SataConfigWrites(s1).empty());
  const auto ops = SidebandOps(s1.Outcome());
  std::vector<SidebandOp> ea;
  // Reads are kept here along with writes, because the one access expected on series 1 is a read.
  for (const auto& op : ops)
    if ((op.address >> 24) == 0xEA) ea.push_back(op);
  ASSERT_EQ(ea.size(), 1u);
  EXPECT_FALSE(ea[0].write);
  EXPECT_EQ(ea[0].address, 0xEA000AACu);

  // Series 1 also counts ports 4 and 5; series 2 has no such ports and goes on.
  EXPECT_TRUE(SataConfigWrites(Boot(0x8C44, 0x05, "", R"("init": {"cfg:00:1f.2+0x92/8": "0x20"})")).empty());
  const HubBoot s2 = Boot(0x9C43, 0x02, "", R"("init": {"cfg:00:1f.2+0x92/8": "0x01"})");
  EXPECT_TRUE(SataConfigWrites(s2).empty());
  // Series 2 makes no access to port 0xEA at all, not even the single read that series 1 makes.
  for (const auto& op : SidebandOps(s2.Outcome())) EXPECT_NE(op.address >> 24, 0xEAu);
  // 0x30 sets the bits of ports 4 and 5, which do not count on series 2, so the set-up still
  // writes. On series 1, bit 5 alone is enough to stop it.
  EXPECT_FALSE(SataConfigWrites(Boot(0x9C43, 0x02, "", R"("init": {"cfg:00:1f.2+0x92/8": "0x30"})")).empty());
}

TEST(SataSetup, ControllerSettingsBySeries) {
  auto Boot = [](std::uint16_t id, std::uint8_t rev, const std::string& hubKeys, const std::string& top) {
    return hubtest::Boot(id, rev, hubKeys, top, SataModeLeavingTheControllerAlone);
  };
  // The presets expose the bits that change. In 0xC5 bits 7:5 are 110; series 1 turns them into
  // 011 (0x65), series 2 into 010 (0x45), and bits 4:0 stay. At + 0x94 all ones become 0xFFFFFF83,
  // with bits 6:2 cleared.
  const std::string init = R"("init": {"cfg:00:1f.2+0x90/8": "0xc5", "cfg:00:1f.2+0x94/32": "0xffffffff"})";
  const HubBoot s1 = Boot(0x8C44, 0x05, "", init);
  EXPECT_EQ(s1.Get(kMap), 0x65u);
  EXPECT_EQ(s1.Get("cfg:00:1f.2+0x94/32"), 0xFFFFFF83u);
  EXPECT_NE(s1.Get("cfg:00:1f.2+0x92/16") & 0x8000, 0u);
  EXPECT_EQ(Boot(0x9C43, 0x02, "", init).Get(kMap), 0x45u);

  // Another hub: only + 0x94, + 0x92 bit 15 and + 0x98 change; no lanes, no port enables.
  const HubBoot other = Boot(0x1E44, 0x04, "", init);
  EXPECT_EQ(other.Get(kMap), 0xC5u);
  EXPECT_EQ(other.Get("cfg:00:1f.2+0x94/32"), 0xFFFFFF83u);
  // The exact value matters: bit 15 is set and the low byte, which holds the port enables, stays
  // zero.
  EXPECT_EQ(other.Get("cfg:00:1f.2+0x92/16"), 0x8000u);
  EXPECT_TRUE(SidebandOps(other.Outcome()).empty());
}

// Each write adds one bit and keeps the earlier ones, in the order 22, 19, 9, 20, 5, 18. 0x8C52 at
// revision 0x03 leaves out the first step, so it makes five writes and ends without bit 22, at
// 0x001C0220.
TEST(SataSetup, Register98InItsOrder) {
  const HubBoot withBit22 = Boot(0x8C44, 0x05);
  std::vector<std::uint32_t> values;
  for (const auto& w : WritesAt(withBit22.Outcome(), "cfg:00:1f.2+0x98/32")) values.push_back(std::uint32_t(w.value));
  const std::vector<std::uint32_t> expected = {0x00400000, 0x00480000, 0x00480200, 0x00580200, 0x00580220, 0x005C0220};
  EXPECT_EQ(values, expected);
  const HubBoot without = Boot(0x8C52, 0x03);
  EXPECT_EQ(WritesAt(without.Outcome(), "cfg:00:1f.2+0x98/32").size(), 5u);
  EXPECT_EQ(without.Get("cfg:00:1f.2+0x98/32"), 0x001C0220u);
}

// The choice follows the device id and not the series: 0x8C41 and 0x9C45 share 0x3E67, while
// 0x8C44 gets 0x4C5A at the same revision as 0x8C41. The offset in the lane block is 0x90 in all
// three checks.
TEST(SataSetup, DeviceIdPicksTheValueVariant) {
  EXPECT_EQ(Boot(0x8C41, 0x05).Get("sb:0xea:0x2490"), 0x00003E67u);
  EXPECT_EQ(Boot(0x8C44, 0x05).Get("sb:0xea:0x2490"), 0x00004C5Au);
  EXPECT_EQ(Boot(0x9C45, 0x02).Get("sb:0xea:0x2090"), 0x00003E67u);
}

TEST(SataSetup, RunsBeforeTheLanes) {
  const auto ops = SidebandOps(Boot(0x8C44, 0x05).Outcome());
  // ops.size() stands for "not found yet", so only the first 0xE9 access sets firstE9, while
  // lastEa is overwritten until the last 0xEA access.
  std::size_t lastEa = 0, firstE9 = ops.size();
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if ((ops[i].address >> 24) == 0xEA) lastEa = i;
    if ((ops[i].address >> 24) == 0xE9 && firstE9 == ops.size()) firstE9 = i;
  }
  EXPECT_LT(lastEa, firstE9);
}

// --- SATA mode settings (run by the device-settings step) -----------------------------------

struct ModeCase {
  const char* what;
  std::uint16_t deviceId;
  std::uint32_t mode;
  std::uint8_t strap;
  bool sata2Disabled;       // Rcba + 0x3418 bit 25
  // One bit for each lane that the second controller keeps: strap bit 4 clears bit 0 and leaves
  // 0x02. The value is not compared when the controller is disabled.
  std::uint8_t sata2Ports;  // 0:31.5 + 0x92
  // The mode shows in bits 7:5, all ones in 0xE7. 0x07 clears all three, 0xA7 clears bit 6, 0x27
  // clears bits 7:6, and 0xE7 means no change.
  std::uint8_t map;         // 0:31.2 + 0x90 from 0xE7
};
class SataModeSettings : public ::testing::TestWithParam<ModeCase> {};

// Calls the routine directly on a fixture machine instead of booting, so the registers hold its
// results without those of the SATA set-up step.
TEST_P(SataModeSettings, ModeAndStraps) {
  const ModeCase& c = GetParam();
  char hub[96];
  std::snprintf(hub, sizeof hub, R"({"hub": {"device_id": "0x%04X", "lane_straps": {"strap_byte": "0x%02X"}}})", c.deviceId, c.strap);
  testsupport::MachineFixture fx(hub);
  OpenHubWindows(fx);
  fx.Set(kMap, 0xE7);
  HubPolicyRecords policy;
  policy.sata.Mode = c.mode;
  fx.Run([&] { hub_init::SataModeSettings(&policy.top, fwlib::HubSeriesOf(c.deviceId), kHubRcba); });
  // 0xFED1F418 is Rcba + 0x3418 with the base at 0xFED1C000.
  EXPECT_EQ((fx.Get("mem:0xfed1f418/32") >> 25) & 1, c.sata2Disabled ? 1u : 0u);
  // A disabled second controller no longer answers at all.
  EXPECT_EQ(fx.Get("cfg:00:1f.5+0x92/8"), c.sata2Disabled ? 0xFFu : c.sata2Ports);
  EXPECT_EQ(fx.Get(kMap), c.map);
}

// On series 1 the second controller stays on only in mode 0 with at least one shared lane left.
// None of the series 2 cases disables it.
INSTANTIATE_TEST_SUITE_P(
    Modes, SataModeSettings,
    ::testing::Values(ModeCase{"s1_mode0_both_lanes", 0x8C44, 0, 0x00, false, 0x03, 0x07},
                      ModeCase{"s1_mode0_port4_taken", 0x8C44, 0, 0x10, false, 0x02, 0x07},
                      ModeCase{"s1_mode0_both_taken", 0x8C44, 0, 0x30, true, 0x00, 0x07},
                      ModeCase{"s1_mode1", 0x8C44, 1, 0x00, true, 0x00, 0xE7},
                      ModeCase{"s1_mode2", 0x8C44, 2, 0x00, true, 0x00, 0xA7},
                      ModeCase{"s2_mode3", 0x9C43, 3, 0x00, false, 0x00, 0x27},
                      ModeCase{"s2_mode2", 0x9C43, 2, 0x00, false, 0x00, 0xA7},
                      ModeCase{"s2_mode0", 0x9C43, 0, 0x00, false, 0x00, 0xE7}),
    [](const auto& info) { return std::string(info.param.what); });

// + 0xA0 holds the index and + 0xA4 the data. The preset 0x1C shows that the routine sets the
// index itself: it ends at 0, and the data register holds bit 15.
TEST(SataModeSettingsDetail, Series2Mode3SetsTheIndexedBit) {
  testsupport::MachineFixture fx(R"({"hub": {"device_id": "0x9C43"}})");
  OpenHubWindows(fx);
  fx.Set("cfg:00:1f.2+0xa0/8", 0x1C);
  HubPolicyRecords policy;
  policy.sata.Mode = 3;
  fx.Run([&] { hub_init::SataModeSettings(&policy.top, fwlib::HubSeries9C, kHubRcba); });
  EXPECT_EQ(fx.Get("cfg:00:1f.2+0xa0/8"), 0x00u);
  EXPECT_EQ(fx.Get("cfg:00:1f.2+0xa4/32"), 0x00008000u);
}

TEST(SataModeSettingsDetail, Series1Mode0ControllerRegisters) {
  testsupport::MachineFixture fx(R"({"hub": {"device_id": "0x8C44"}})");
  OpenHubWindows(fx);
  fx.Set("cfg:00:1f.2+0x34/32", 0xAABBCC80);
  fx.Set("cfg:00:1f.2+0x70/32", 0x1234FF78);
  HubPolicyRecords policy;
  fx.Run([&] { hub_init::SataModeSettings(&policy.top, fwlib::HubSeries8C, kHubRcba); });
  // Only the low byte changes. In the PCI header + 0x34 points to the first capability, so the
  // list now starts at + 0x70 instead of + 0x80.
  EXPECT_EQ(fx.Get("cfg:00:1f.2+0x34/32"), 0xAABBCC70u);
  // Bits 15:8 of a capability header point to the next entry. Clearing them ends the list at +
  // 0x70, while the id byte 0x78 and the upper half are kept.
  EXPECT_EQ(fx.Get("cfg:00:1f.2+0x70/32"), 0x12340078u);
}

}  // namespace
}  // namespace hubtest
