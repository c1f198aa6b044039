// The first-generation fallback probe against devices whose links come up at different points.
#include "tests/board_early/board_early_support.h"

#include "firmware/board_early/hub_setup_options.h"
#include "firmware/board_early/policy_builder.h"
#include "firmware/platform/buffers.h"

namespace board_early_test {
namespace {

using sim::hw::Dir;

struct ProbeCase {
  const char* name;
  const char* link;  // behind port 2; "" for nothing behind it
  std::uint32_t linkSpeed;
  unsigned targetSpeedAfter;
  std::size_t retrains;  // writes of the retrain bit
};

class FallbackProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(FallbackProbe, SetsFirstGenerationOnlyWhenTheLimitHelped) {
  const ProbeCase& c = GetParam();
  Json ports = Json::array();
  if (*c.link) ports.push_back({{"port", 2}, {"link", c.link}, {"device", {{"vendor_id", "0x0c0d"}}}});
  testsupport::MachineFixture fx(NoVariables({{"hub", {{"root_ports", ports}}}}));
  // The probe stalls on the ACPI timer at the fixed PmBase.
  fx.Set("cfg:00:1f.0+0x40/16", 0x1800);
  fx.Set("cfg:00:1f.0+0x44/8", 0x80);

  board_early::HubSetupOptions options;
  fwlib::ZeroBuffer(&options, sizeof(options));
  options.RootPortEnable[2] = 1;
  HubRootPortConfig rp = {};
  const auto& trace = fx.Run([&] { board_early::ProbeRootPortGen1(2, options, rp); }, "BoardEarly");

  EXPECT_EQ(rp.LinkSpeed[2], c.linkSpeed);
  EXPECT_EQ(fx.Get("cfg:00:1c.2+0x70/16") & 0xF, c.targetSpeedAfter);
  std::size_t retrains = 0;
  for (const auto& r : testsupport::Accesses(trace, Dir::Write, "cfg:00:1c.2+0x50/8")) retrains += (r.value == 0x20);
  EXPECT_EQ(retrains, c.retrains);
  // The temporary bus: secondary and subordinate 1 during the probe, removed at the end.
  const auto secondary = testsupport::Accesses(trace, Dir::Write, "cfg:00:1c.2+0x19/8");
  const auto subordinate = testsupport::Accesses(trace, Dir::Write, "cfg:00:1c.2+0x1a/8");
  ASSERT_EQ(secondary.size(), 1u);
  ASSERT_EQ(subordinate.size(), 1u);
  EXPECT_EQ(secondary[0].value, 1u);
  EXPECT_EQ(subordinate[0].value, 1u);
  const auto removal = testsupport::Accesses(trace, Dir::Write, "cfg:00:1c.2+0x18/32");
  ASSERT_EQ(removal.size(), 1u);
  EXPECT_EQ(removal[0].value, 0xFF000000u);
  EXPECT_EQ(trace.back().Loc(), testsupport::Loc("cfg:00:1c.2+0x18/32"));
  EXPECT_EQ(fx.Get("cfg:00:1c.2+0x19/8"), 0u);
  // The first request to the device is the dummy write; no other port was touched.
  const auto first = testsupport::Accesses(trace, Dir::Write, "cfg:01:00.0+0x00/32");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].value, 0x12345678u);
  for (const auto& r : trace)
    if (r.space == sim::hw::Space::Cfg && r.Loc().Bus() == 0 && r.Loc().Device() == 28) EXPECT_EQ(r.Loc().Function(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FallbackProbe,
    ::testing::Values(
        // Answers at once: nothing to do.
        ProbeCase{"answers_at_once", "up", 0, 2, 0},
        // Answers after the plain retrain: keeps its speed.
        ProbeCase{"answers_after_retrain", "after_retrain", 0, 2, 1},
        // Answers once limited to the first generation.
        ProbeCase{"answers_at_first_generation", "gen1_only", 1, 1, 1},
        // Needs the limit and another retrain.
        ProbeCase{"answers_after_limit_and_retrain", "gen1_after_retrain", 1, 1, 2},
        // Nothing answers: LinkSpeed stays 0, the port keeps the first-generation target.
        ProbeCase{"no_device", "", 0, 1, 2}, ProbeCase{"link_never_up", "down", 0, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FallbackProbeGate, NotRunForAPortAlreadyLimitedOrDisabled) {
  testsupport::MachineFixture fx(NoVariables());
  board_early::HubSetupOptions options;
  fwlib::ZeroBuffer(&options, sizeof(options));
  HubRootPortConfig rp = {};
  options.RootPortEnable[3] = 0;
  EXPECT_TRUE(fx.Run([&] { board_early::ProbeRootPortGen1(3, options, rp); }).empty());
  options.RootPortEnable[3] = 1;
  rp.LinkSpeed[3] = 1;
  EXPECT_TRUE(fx.Run([&] { board_early::ProbeRootPortGen1(3, options, rp); }).empty());
}

// In a boot: the probe runs only for ports asking for it, and only while port 0 is enabled.
struct GateCase {
  const char* name;
  Bytes setup;
  bool port1Probed;
  std::uint64_t linkSpeed1;
};
class FallbackProbeInBoot : public ::testing::TestWithParam<GateCase> {};

TEST_P(FallbackProbeInBoot, FollowsTheRootPortOptions) {
  const GateCase& c = GetParam();
  const Json ports = {{"hub", {{"root_ports", {{{"port", 1}, {"link", "gen1_only"}}}}}}};
  const auto b = testsupport::BootBoard(Board({SetupVar(c.setup)}, ports));
  const auto& boot = b.boots.at(0);
  EXPECT_EQ(!WritesTo(boot, "cfg:00:1c.1+0x19/8").empty(), c.port1Probed);
  EXPECT_EQ(PolicyNum(boot, "RootPortConfig.LinkSpeed[1]"), c.linkSpeed1);
  EXPECT_TRUE(WritesTo(boot, "cfg:00:1c.0+0x19/8").empty());  // port 0 never asked
}

// Bytes 307+ RootPortEnable, 419+ RootPortSpeed, 427+ RootPortGen1Probe.
INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackProbeInBoot,
    ::testing::Values(GateCase{"asked", {{307, {1, 1}}, {428, {1}}}, true, 1},
                      GateCase{"port0_disabled_blocks_all", {{307, {0, 1}}, {428, {1}}}, false, 0},
                      GateCase{"own_port_disabled", {{307, {1, 0}}, {428, {1}}}, false, 0},
                      GateCase{"speed_already_limited", {{307, {1, 1}}, {420, {1}}, {428, {1}}}, false, 1},
                      GateCase{"probe_value_not_1", {{307, {1, 1}}, {428, {2}}}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace board_early_test
