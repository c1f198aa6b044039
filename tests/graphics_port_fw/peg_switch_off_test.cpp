// Power-down and switch-off on the root ports' registers: the bundles an occupied port powers
// down, the ports an empty slot switches off, the bounded waits of the link set-up and the link
// disable, and the resource balance over the final widths.
#include <gtest/gtest.h>

#include "firmware/agent_init/graphics_port/peg_switch_off.h"
#include "firmware/include/wait_status_codes.h"
#include "firmware/platform/processor.h"
#include "tests/graphics_port_fw/peg_bench.h"

namespace pegtest {
namespace {

using namespace agent_init;

// The bundles whose power-down bit was written set (0:1.0 may be hidden afterwards).
std::uint8_t BundlesDown(const std::vector<TraceRecord>& t) {
  std::uint8_t mask = 0;
  for (unsigned bundle = 0; bundle < 8; ++bundle) {
    const auto w = Writes(t, Port(0, 0x91C + 0x20 * bundle));
    if (!w.empty() && (w.back() & 0x80000000u)) mask = std::uint8_t(mask | 1u << bundle);
  }
  return mask;
}

PegPortContext Context(PegBench& b, LaneLayout layout, std::uint32_t stepping = 3) {
  return {b.Services(), b.Stall(), nullptr, layout, fwlib::CpuFamily306C0, stepping, true};
}

struct SwitchOffCase {
  const char* what;
  LaneLayout layout;
  bool device;            // DevicePresent of the row
  std::uint8_t keep;      // PegKeepPortsEnabled
  std::uint8_t revision;
  std::uint8_t request;   // PegPowerDownBundles[0]
  std::uint32_t stepping; // of a 306C0: 3 and later are the late group
  bool reversed;          // 0:1.0 + 0xD0C bit 20
  bool vcPending;         // 0:1.0's channel when probed
  std::uint8_t bundles;   // powered down afterwards
  std::uint8_t enables;   // 0:0.0 + 0x54 afterwards (all three ports there before)
  bool linkSetUp;         // ConfigurePortLink ran on 0:1.0
  bool linkDisabled0;     // 0:1.0's link disabled
};
class SwitchOff : public ::testing::TestWithParam<SwitchOffCase> {};

TEST_P(SwitchOff, PowersDownAndSwitchesOffAsTheSlotAndLayoutSay) {
  const auto& c = GetParam();
  PegBench b;
  b.Policy().Revision = c.revision;
  b.Pcie().PegKeepPortsEnabled = c.keep;
  b.Pcie().PegPowerDownBundles[0] = c.request;
  b.Hold(0, 0xAC, 4, 16u << 4 | 3);   // a x16 root port
  b.Hold(0, 0xB2, 2, 8u << 4 | 3);    // the device trained x8
  b.Hold(0, 0xD0C, 4, c.reversed ? 1u << 20 : 0);
  b.Hold(0, 0x11A, 2, c.vcPending ? 2 : 0);
  const PegPortEntry row{0, 1, 0, 0, std::uint8_t(c.device ? 1 : 0), 16, 0};
  SwitchOffFlags flags{};
  const auto& t = b.Run([&] { flags = SwitchOffEmptyPorts(Context(b, c.layout, c.stepping), b.Policy(), row); });
  EXPECT_EQ(BundlesDown(t), c.bundles);
  EXPECT_EQ(b.Get(HostBridge(0x54, 8)), c.enables);
  EXPECT_EQ(!Writes(t, Port(0, 0x22C)).empty(), c.linkSetUp);
  const auto control = Writes(t, Port(0, 0xB0, 8));
  EXPECT_EQ(!control.empty() && (control.back() & 0x10) != 0, c.linkDisabled0);
  EXPECT_TRUE(b.ExpiredWaits().empty());
}
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchOff,
    ::testing::Values(
        // A x8 device in a x16 slot: half the lanes it leaves unused, bundles 4..7 or, reversed, 0..3.
        SwitchOffCase{"X8DeviceInX16Slot", LaneLayout::X16, true, 0, 12, 0xFF, 3, false, false, 0xF0, 0x19, true, false},
        SwitchOffCase{"X8DeviceReversedLanes", LaneLayout::X16, true, 0, 12, 0xFF, 3, true, false, 0x0F, 0x19, true, false},
        SwitchOffCase{"EarlySteppingPowersNothingDown", LaneLayout::X16, true, 0, 12, 0xFF, 2, false, false, 0x00, 0x19, true, false},
        SwitchOffCase{"RequestNone", LaneLayout::X16, true, 0, 12, 0, 3, false, false, 0x00, 0x19, true, false},
        SwitchOffCase{"RequestTwo", LaneLayout::X16, true, 0, 12, 2, 3, false, false, 0xC0, 0x19, true, false},
        // No more than the layout allows: four bundles of 0:1.0 in x8+x8.
        SwitchOffCase{"RequestBeyondTheLayout", LaneLayout::X8X8, true, 0, 12, 12, 3, false, false, 0x0F, 0x1F, true, false},
        // Below revision 8 the request is automatic whatever the field holds.
        SwitchOffCase{"Revision7IsAutomatic", LaneLayout::X16, true, 0, 7, 0, 3, false, false, 0xF0, 0x19, true, false},
        // A device whose channel never came up counts as no device: everything goes.
        SwitchOffCase{"DeviceWithoutChannel", LaneLayout::X16, true, 0, 12, 0xFF, 3, false, true, 0xFF, 0x11, false, true},
        // An empty x16 slot: all three switched off, 0:1.0 hidden, its eight bundles down, even
        // with a request of none (that request is the occupied port's).
        SwitchOffCase{"EmptyX16", LaneLayout::X16, false, 0, 12, 0, 3, false, true, 0xFF, 0x11, false, true},
        SwitchOffCase{"EmptyX16Early", LaneLayout::X16, false, 0, 12, 0xFF, 2, false, true, 0x00, 0x11, false, true},
        // Kept enabled: an empty slot decides like an occupied one, without power-down or link set-up.
        SwitchOffCase{"KeptEnabledEmptyX16", LaneLayout::X16, false, 1, 12, 0xFF, 3, false, true, 0x00, 0x19, false, false},
        SwitchOffCase{"KeptEnabledEmptyX8X8", LaneLayout::X8X8, false, 1, 12, 0xFF, 3, false, true, 0x00, 0x1F, false, false},
        // Empty x8+x4+x4: 0:1.0's link and four bundles go, 0:1.0 stays visible.
        SwitchOffCase{"EmptyX8X4X4", LaneLayout::X8X4X4, false, 0, 12, 0xFF, 3, false, true, 0x0F, 0x1F, false, true},
        SwitchOffCase{"EmptyX8X4X4Reversed", LaneLayout::X8X4X4, false, 0, 12, 0xFF, 3, true, true, 0xF0, 0x1F, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SwitchOff, KeptEnabledSkipsTheChannelProbe) {
  PegBench b;
  b.Pcie().PegKeepPortsEnabled = 1;
  b.Pcie().PegPowerDownBundles[0] = 0;
  const PegPortEntry row{0, 1, 0, 0, 1, 16, 0};
  const auto& t = b.Run([&] { SwitchOffEmptyPorts(Context(b, LaneLayout::X8X8), b.Policy(), row); });
  EXPECT_TRUE(Writes(t, Port(0, 0x18)).empty()) << "no look behind the port at all";
  EXPECT_EQ(Writes(t, Port(0, 0x22C)), (std::vector<std::uint64_t>{0x2020}));
}

TEST(SwitchOff, SwitchedOffPortsGetTheirControlBits) {
  PegBench b;
  for (unsigned f = 0; f < 3; ++f) b.Set(Port(f, 0xC20, 8), 0xFF);
  const PegPortEntry row{0, 1, 0, 0, 0, 16, 0};
  b.Run([&] { SwitchOffEmptyPorts(Context(b, LaneLayout::X8X4X4), b.Policy(), row); });
  // Only 0:1.0 is handled (its link), and it stays visible to show it.
  EXPECT_EQ(b.Get(Port(0, 0xC20, 8)), 0xEFu) << "bits 5:4 = 2";
  EXPECT_EQ(b.Get(Port(0, 0xD10, 8)) & 1, 1u);
  EXPECT_EQ(b.Get(Port(0, 0xD20)) & 0x40000000u, 0u) << "not switched off: stays visible";
  EXPECT_EQ(b.Get(Port(1, 0xC20, 8)), 0xFFu);
}

TEST(SwitchOff, ALinkThatDoesNotGoDownIsBoundedAndShows) {
  PegBench b;
  b.Hold(0, 0x214, 4, 0x00070000);
  const PegPortEntry row{0, 1, 0, 0, 0, 16, 0};
  const double start = b.NowUs();
  const auto& t = b.Run([&] { SwitchOffEmptyPorts(Context(b, LaneLayout::X8X8), b.Policy(), row); });
  EXPECT_EQ(Reads(t, Port(0, 0x214)), 100u);
  EXPECT_GE(b.NowUs() - start, 100000);
  EXPECT_EQ(b.ExpiredWaits(), (std::vector<std::uint64_t>{Expired(wait_codes::kPegLinkDisable, 0)}));
  EXPECT_EQ(b.Get(Port(0, 0xD10, 8)) & 1, 1u) << "the switch-off goes on";
}

TEST(ConfigurePortLink, RetrainsAndWaitsForTrainingWithABound) {
  PegBench b;
  b.Set(Port(0, 0x22C), 0xFFFFFFFF);
  b.Hold(0, 0x11A, 2, 0);
  b.ChangesAfter(0, 0xB2, 2, 0x0903, 0x0103, 3000);  // training for 3 ms
  EFI_STATUS st = 1;
  const auto& t = b.Run([&] { st = ConfigurePortLink(Context(b, LaneLayout::X16), 0, 1, 0); });
  EXPECT_EQ(st, EFI_SUCCESS);
  EXPECT_EQ(b.Get(Port(0, 0x22C)), 0xFFFF2020u) << "low half 0x2020";
  EXPECT_EQ(b.Get(Port(0, 0x258)) & 0x20000000u, 0x20000000u);
  EXPECT_EQ(Writes(t, Port(0, 0xB0, 8)), (std::vector<std::uint64_t>{0x20}));
  EXPECT_GE(Reads(t, Port(0, 0xB2, 16)), 30u);
  EXPECT_LE(Reads(t, Port(0, 0xB2, 16)), 32u);
}

TEST(ConfigurePortLink, TrainingThatNeverEndsIsReported) {
  PegBench b;
  b.Hold(0, 0x11A, 2, 0);
  b.Hold(0, 0xB2, 2, 0x0903);
  EFI_STATUS st = 1;
  const double start = b.NowUs();
  const auto& t = b.Run([&] { st = ConfigurePortLink(Context(b, LaneLayout::X16), 0, 1, 0); });
  EXPECT_EQ(st, EFI_TIMEOUT);
  EXPECT_EQ(Reads(t, Port(0, 0xB2, 16)), kPegTrainingPolls);
  EXPECT_GE(b.NowUs() - start, 100000);
  EXPECT_LT(b.NowUs() - start, 110000);
  EXPECT_EQ(b.ExpiredWaits(), (std::vector<std::uint64_t>{Expired(wait_codes::kPegLinkTraining, 0)}));
}

TEST(ConfigurePortLink, APendingChannelIsNotRetrained) {
  PegBench b;  // 0:1.1's slot is empty: its channel is pending
  EFI_STATUS st = 1;
  const auto& t = b.Run([&] { st = ConfigurePortLink(Context(b, LaneLayout::X8X8), 0, 1, 1); });
  EXPECT_EQ(st, EFI_SUCCESS);
  EXPECT_TRUE(Writes(t, Port(1, 0xB0, 8)).empty());
  EXPECT_EQ(Reads(t, Port(1, 0xB2, 16)), 0u);
  EXPECT_EQ(b.Get(Port(1, 0x22C)) & 0xFFFF, 0x2020u);
}

TEST(PowerDownBundles, NothingForNoBundles) {
  PegBench b;
  const auto& t = b.Run([] { PowerDownBundles(0, LaneLayout::X16, 0); });
  EXPECT_TRUE(t.empty()) << "not even the lane order is read";
}

TEST(PowerDownBundles, OtherFunctionsByLayoutAndOrder) {
  struct Case {
    std::uint8_t function;
    LaneLayout layout;
    std::uint32_t n;
    bool reversed;
    std::uint8_t bundles;
  };
  for (const Case& c : {Case{1, LaneLayout::X8X8, 4, false, 0xF0}, Case{1, LaneLayout::X8X8, 4, true, 0x0F},
                        Case{1, LaneLayout::X8X4X4, 2, false, 0x30}, Case{1, LaneLayout::X8X4X4, 2, true, 0x0C},
                        Case{2, LaneLayout::X8X4X4, 2, false, 0xC0}, Case{2, LaneLayout::X8X4X4, 2, true, 0x03}}) {
    PegBench b;
    b.Hold(0, 0xD0C, 4, c.reversed ? 1u << 20 : 0);
    const auto& t = b.Run([&] { PowerDownBundles(c.function, c.layout, c.n); });
    EXPECT_EQ(BundlesDown(t), c.bundles) << int(c.function) << " " << int(c.layout) << " " << c.reversed;
  }
}

// ---- resource balance ----

// Five 5-bit fields 1..5 in A and B, five 6-bit fields 11..15 in C, the kept bits all set.
constexpr std::uint32_t kFields5 = 1u | 2u << 5 | 3u << 10 | 4u << 15 | 5u << 20 | 0xFE000000u;
constexpr std::uint32_t kFields6 = 11u | 12u << 6 | 13u << 12 | 14u << 18 | 15u << 24 | 0xC0000000u;

struct BalanceCase {
  const char* what;
  bool off[3];
  unsigned width[3];
  std::uint32_t a, c;  // expected
};
class Balance : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(Balance, CopiesFieldsByTheFinalWidths) {
  const auto& c = GetParam();
  PegBench b;
  b.Set(HostBridge(0x48), kMchBar | 1);
  const std::string a = sim::hw::FormatLocation({sim::hw::Space::Mem, kMchBar + 0x7410, 4});
  const std::string bb = sim::hw::FormatLocation({sim::hw::Space::Mem, kMchBar + 0x7418, 4});
  const std::string cc = sim::hw::FormatLocation({sim::hw::Space::Mem, kMchBar + 0x7454, 4});
  b.Set(a, kFields5);
  b.Set(bb, kFields5);
  b.Set(cc, kFields6);
  for (unsigned f = 0; f < 3; ++f) b.Hold(f, 0xB2, 2, c.width[f] << 4 | 3);
  const SwitchOffFlags flags{c.off[0], c.off[1], c.off[2], false};
  const auto& t = b.Run([&] { BalancePortResources(kMchBar, flags); });
  EXPECT_EQ(b.Get(a), c.a);
  EXPECT_EQ(b.Get(bb), c.a);
  EXPECT_EQ(b.Get(cc), c.c);
  for (unsigned f = 0; f < 3; ++f)
    EXPECT_EQ(Reads(t, Port(f, 0xB2, 16)), c.off[f] ? 0u : 1u) << "the width of a port switched off is not read";
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Balance,
    ::testing::Values(
        // Both x8 ports up: field 1 takes field 2.
        BalanceCase{"BothX8Up", {false, false, true}, {8, 8, 0}, (kFields5 & ~(0x1Fu << 5)) | 3u << 5,
                    (kFields6 & ~(0x3Fu << 6)) | 13u << 6},
        BalanceCase{"SecondX8Off", {false, true, true}, {8, 8, 0}, kFields5, kFields6},
        // x8+x4+x4: 0:1.2 at x4 and 0:1.1 at x4: field 2 takes field 3; 0:1.0 is x8, so field 1 stays.
        BalanceCase{"X8X4X4", {false, false, false}, {8, 4, 4}, (kFields5 & ~(0x1Fu << 10)) | 4u << 10,
                    (kFields6 & ~(0x3Fu << 12)) | 14u << 12},
        // Everything x4: field 1 and field 2 both take field 3.
        BalanceCase{"AllX4", {false, false, false}, {4, 4, 4},
                    (kFields5 & ~(0x3FFu << 5)) | 4u << 5 | 4u << 10,
                    (kFields6 & ~(0xFFFu << 6)) | 14u << 6 | 14u << 12},
        BalanceCase{"X16", {false, true, true}, {16, 0, 0}, kFields5, kFields6}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace pegtest
