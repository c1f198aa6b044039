// The device-settings step: root-port target speeds and the delay that follows a change, the
// fixed root-port and EHCI settings, HPET, port-0x80 routing and the series-2 sideband settings.
#include <gtest/gtest.h>

#include "firmware/hub_init/hub_steps.h"
#include "tests/support/hub_fixture.h"

namespace {

using sim::hw::Dir;
using sim::hw::Space;
using testsupport::Accesses;
using testsupport::HubStepFixture;

constexpr const char* kSeries2 = R"({"hub": {"device_id": "0x9C43", "revision_id": "0x02"}})";
// Another hub has no root ports: the default board's are taken away.
constexpr const char* kOtherHub = R"({"hub": {"device_id": "0x1E44", "revision_id": "0x04", "root_ports": []}})";

std::string RootPort(unsigned port, unsigned reg, unsigned bits) {
  char s[48];
  std::snprintf(s, sizeof s, "cfg:00:1c.%u+0x%x/%u", port, reg, bits);
  return s;
}

// Runs the step on a fixture and returns what it did.
std::vector<sim::hw::TraceRecord> RunStep(HubStepFixture& fx) {
  return fx.Run([&] { EXPECT_EQ(hub_init::DeviceSettings(fx.Services(), &fx.Policy().top), EFI_SUCCESS); }, "HubBringup");
}

// Reads of the power-management timer: a delay polls it, nothing else in this step does.
std::uint64_t TimerReads(const std::vector<sim::hw::TraceRecord>& trace) {
  std::uint64_t n = 0;
  for (const auto& r : Accesses(trace, Dir::Read, "io:0x1808/32")) n += r.repeat;
  return n;
}

std::vector<std::uint32_t> SidebandWrites(const std::vector<sim::hw::TraceRecord>& trace, unsigned port) {
  std::vector<std::uint32_t> out;
  for (const auto& r : trace)
    if (r.space == Space::Sideband && r.dir == Dir::Write && (r.address >> 16) == port)
      out.push_back(std::uint32_t(port << 24 | (r.address & 0xFFFF)));
  return out;
}

struct SpeedCase {
  const char* what;
  std::uint32_t linkSpeed;  // policy
  unsigned hardware;        // target speed the port holds
  unsigned expected;
  bool delay;
};
class RootPortSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(RootPortSpeed, OnlyValueOneMeansFirstGenerationAndOnlyAChangeCostsTheDelay) {
  const SpeedCase& c = GetParam();
  char overlay[160];
  std::snprintf(overlay, sizeof overlay, R"({"hub": {"root_ports": [{"port": 2, "target_speed": %u}]}})", c.hardware);
  HubStepFixture fx(overlay);
  fx.Policy().rootPorts.LinkSpeed[2] = c.linkSpeed;
  const auto trace = RunStep(fx);
  EXPECT_EQ(fx.Get(RootPort(2, 0x70, 16)) & 0xF, c.expected);
  EXPECT_EQ(Accesses(trace, Dir::Write, RootPort(2, 0x70, 16)).size(), c.hardware != c.expected ? 1u : 0u);
  // The other ports already held speed 2 and were left alone.
  EXPECT_TRUE(Accesses(trace, Dir::Write, RootPort(1, 0x70, 16)).empty());
  if (c.delay) EXPECT_GT(TimerReads(trace), 0u);
  else EXPECT_EQ(TimerReads(trace), 0u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, RootPortSpeed,
                         ::testing::Values(SpeedCase{"zero_keeps_two", 0, 2, 2, false},
                                           SpeedCase{"two_keeps_two", 2, 2, 2, false},
                                           SpeedCase{"other_value_is_two", 7, 1, 2, true},
                                           SpeedCase{"one_limits", 1, 2, 1, true},
                                           SpeedCase{"one_already_there", 1, 1, 1, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(RootPorts, FixedSettingsOnPresentPortsOnlyAndTheHighBitsOnPortZeroOnly) {
  HubStepFixture fx(R"({"hub": {"root_ports": [{"port": 5, "present": false, "target_speed": 1}]}})");
  fx.Policy().rootPorts.LinkSpeed[5] = 2;
  const auto trace = RunStep(fx);
  for (unsigned p = 0; p < 8; ++p) {
    SCOPED_TRACE(p);
    if (p == 5) {
      // Absent: not written, and not counted for the delay either.
      EXPECT_TRUE(Accesses(trace, Dir::Write, RootPort(p, 0x338, 32)).empty());
      EXPECT_TRUE(Accesses(trace, Dir::Write, RootPort(p, 0x70, 16)).empty());
      continue;
    }
    EXPECT_EQ(fx.Get(RootPort(p, 0x338, 32)), 0x00000000u);  // bit 26 cleared from the reset value
    EXPECT_EQ(fx.Get(RootPort(p, 0xF4, 8)), p == 0 ? 0x80u : 0x60u);
  }
  EXPECT_EQ(TimerReads(trace), 0u);
  EXPECT_EQ(fx.Get("cfg:00:1f.0+0xac/32") & (1u << 20), 0u);
}

TEST(RootPorts, PortZeroAbsentLeavesItsRegisterAlone) {
  HubStepFixture fx(R"({"hub": {"root_ports": [{"port": 0, "present": false}]}})");
  const auto trace = RunStep(fx);
  EXPECT_TRUE(Accesses(trace, Dir::Write, RootPort(0, 0xF4, 8)).empty());
  EXPECT_FALSE(Accesses(trace, Dir::Write, RootPort(1, 0x338, 32)).empty());
}

TEST(RootPorts, OtherHubTouchesNoPort) {
  HubStepFixture fx(kOtherHub, 3);
  for (auto& s : fx.Policy().rootPorts.LinkSpeed) s = 1;
  const auto trace = RunStep(fx);
  for (const auto& r : trace)
    if (r.space == Space::Cfg) EXPECT_NE(r.Loc().Device(), 28u) << std::hex << r.address;
  EXPECT_TRUE(SidebandWrites(trace, 0xED).empty());
}

TEST(RootPorts, SeriesTwoHasSixAndItsOwnSidebandSettingsInOrder) {
  HubStepFixture fx(kSeries2, 2);
  const auto trace = RunStep(fx);
  EXPECT_FALSE(Accesses(trace, Dir::Write, RootPort(5, 0x338, 32)).empty());
  for (const auto& r : trace)
    if (r.space == Space::Cfg) EXPECT_FALSE(r.Loc().Device() == 28 && r.Loc().Function() >= 6);
  EXPECT_EQ(SidebandWrites(trace, 0xED), (std::vector<std::uint32_t>{0xED00015C, 0xED000118, 0xED000120}));
  EXPECT_EQ(fx.Get("sb:0xed:0x015c") & 0x3F00, 0x3700u);
  EXPECT_EQ(fx.Get("sb:0xed:0x0118"), 0x00C00000u);
  // One EHCI controller on series 2: 0:26.0 is not there and not written.
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x88/32") & 4, 0u);
  EXPECT_TRUE(Accesses(trace, Dir::Write, "cfg:00:1a.0+0x88/32").empty());
}

TEST(EhciSettings, BothControllersOnSeriesOne) {
  HubStepFixture fx;
  RunStep(fx);
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x88/32"), 0u);
  EXPECT_EQ(fx.Get("cfg:00:1a.0+0x88/32"), 0u);
}

struct HpetCase {
  const char* what;
  std::uint8_t enable;
  std::uint32_t base;
  bool programmed;
  std::uint32_t control;  // Rcba + 0x3404 afterwards
  const char* config;     // the timer's configuration word
};
class Hpet : public ::testing::TestWithParam<HpetCase> {};

TEST_P(Hpet, DecodeAndConfigurationWord) {
  const HpetCase& c = GetParam();
  // A previous enable at page 2 that only a new enable replaces.
  HubStepFixture fx(R"({"hub": {"rcba": {"init": {"0x3404": "0x00000082"}}}})");
  fx.Policy().hpet = {c.enable, c.base};
  const auto trace = RunStep(fx);
  EXPECT_EQ(fx.Get("mem:0xfed1f404/32"), c.control);
  if (c.programmed) {
    EXPECT_EQ(Accesses(trace, Dir::Write, "mem:0xfed1f404/32").size(), 1u);
    EXPECT_EQ(fx.Get(c.config) & 1, 1u);
  } else {
    EXPECT_TRUE(Accesses(trace, Dir::Write, "mem:0xfed1f404/32").empty());
    for (const auto& r : trace)
      EXPECT_FALSE(r.space == Space::Mem && r.dir == Dir::Write && r.address >= 0xFED00000 && r.address < 0xFED04000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bases, Hpet,
    ::testing::Values(HpetCase{"first_page", 1, 0xFED00000, true, 0x80, "mem:0xfed00010/32"},
                      HpetCase{"last_page", 1, 0xFED03000, true, 0x83, "mem:0xfed03010/32"},
                      HpetCase{"disabled_keeps_what_was", 0, 0xFED00000, false, 0x82, nullptr},
                      HpetCase{"only_one_enables", 2, 0xFED00000, false, 0x82, nullptr},
                      // Not a page the timer decodes at: nothing is enabled or written anywhere.
                      HpetCase{"undecodable_base", 1, 0xFED04000, false, 0x82, nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Port80, RoutedToPciOrBackWithEveryOtherBitKept) {
  HubStepFixture fx;
  fx.Set("mem:0xfed1f410/32", 0x00000011);  // alternate access off would be bit 4; keep it
  fx.Policy().top.Port80ToPci = 5;
  RunStep(fx);
  EXPECT_EQ(fx.Get("mem:0xfed1f410/32"), 0x00000015u);
  fx.Policy().top.Port80ToPci = 0;
  RunStep(fx);
  EXPECT_EQ(fx.Get("mem:0xfed1f410/32"), 0x00000011u);
}

TEST(SataMode, SettingsRunAtTheirPointOnThePolicysController) {
  HubStepFixture fx;
  fx.Policy().sata.Mode = 2;
  fx.Set("cfg:00:1f.2+0x90/8", 0x45);
  const auto trace = RunStep(fx);
  EXPECT_EQ(fx.Get("cfg:00:1f.2+0x90/8"), 0x85u);
  EXPECT_NE(fx.Get("mem:0xfed1f418/32") & (1u << 25), 0u);
  // After the port-0x80 routing, before the series-2 settings (none on series 1).
  const auto sata = testsupport::FirstIndex(trace, Dir::Write, "cfg:00:1f.2+0x90/8");
  const auto gcs = testsupport::FirstIndex(trace, Dir::Write, "mem:0xfed1f410/32");
  ASSERT_NE(sata, std::string::npos);
  EXPECT_LT(gcs, sata);
}

}  // namespace
