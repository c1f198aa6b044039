// The preset search judged by the lane model's known answer: on the default board's lanes (noise,
// one lane below zero at preset 7) it must choose right on at least 15 of the 16 lanes, and on
// the noiseless board's lanes exactly the truly best candidate everywhere. The search runs on the
// modelled link as the port step leaves it: the default board's card (x16, 8 GT/s) up at 8 GT/s
// behind 0:1.0, the hub windows open as the board module leaves them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/agent_init/graphics_port/peg_preset_search.h"
#include "firmware/board_early/board_services.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/agent_policy.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/register_access.h"
#include "sim/report/lane_margins.h"
#include "tests/support/hub_fixture.h"
#include "tests/support/sim_fixture.h"

using namespace agent_init;

namespace {

// The "lanes" section of an example board, so that the test judges the lanes the board ships.
nlohmann::ordered_json LanesOf(const std::string& board) {
  std::ifstream in(std::string(BRINGUP_SOURCE_DIR) + "/boards/" + board);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::ordered_json::parse(text.str(), nullptr, true, true)["graphics_port"]["lanes"];
}

struct Search {
  testsupport::MachineFixture fx;
  AgentPolicyPpi policy{};
  AgentPcieConfig pcie{};
  AgentPlatformData platform{};
  PegSlotResetControl reset{};
  PegResetPin pin{50, 0};  // the default board's slot reset: hub GPIO 50, held low to reset
  AgentDataHob hob{};

  explicit Search(const nlohmann::ordered_json& lanes)
      : fx(nlohmann::ordered_json{{"graphics_port", {{"lanes", lanes}}}}.dump()) {
    testsupport::OpenHubWindows(fx);
    fx.Run([] { reg::Mem::Write8(pci::kFixedWindowBase + 0x54, 0x19); });  // 0:1.0 and 0:2.0 visible
    reset.Enable = 1;
    reset.Pin = &pin;
    pcie.PegSlotReset = &reset;
    for (auto& s : pcie.PegMaxLinkSpeed) s = 3;
    for (auto& p : pcie.PegEndpointPreset) p = 5;  // the fallback: a preset every lane runs at
    for (auto& p : pcie.PegPowerDownBundles) p = kPegPowerDownAuto;
    pcie.PegPresetSearch = 1;
    pcie.PegSearchDwellTime = 1000;
    platform.MchBarBase = 0xFED10000;
    platform.AuxBar1Base = 0xFED98000;
    policy.Revision = 3;
    policy.PcieConfig = &pcie;
    policy.PlatformData = &platform;
    fx.Run([&] { fwlib::IgnoreStatus(WaitLinkActive(fx.Services(), &board_early::kStallPpi, PegPortRef{0, 1, 0, 3})); },
           "AgentBringup");
  }
  sim::report::GraphicsLaneMargins Run() {
    fx.Run([&] { SearchPresets(fx.Services(), &policy, &board_early::kStallPpi, &hob); }, "AgentBringup");
    return *sim::report::ReadLaneMargins(fx.M());
  }
};

std::string Rows(const sim::report::GraphicsLaneMargins& m) {
  std::ostringstream o;
  for (const auto& r : m.lanes)
    o << "lane " << r.lane << ": best " << r.truth.bestPreset << " chose "
      << (r.programmedPreset ? std::to_string(*r.programmedPreset) : "none") << (r.right ? "" : " WRONG") << "\n";
  return o.str();
}

TEST(SearchAgainstTheLaneModel, TheDefaultBoardsLanesAreChosenRightOnAtLeast15Of16) {
  Search s(LanesOf("default.jsonc"));
  const auto margins = s.Run();
  ASSERT_EQ(margins.lanes.size(), 16u);
  EXPECT_GE(margins.right, 15u) << Rows(margins);
  ASSERT_TRUE(margins.SearchMs());
  RecordProperty("lanes_right", int(margins.right));
  RecordProperty("search_virtual_us", int(*margins.SearchMs() * 1000.0));
}

TEST(SearchAgainstTheLaneModel, TheNoiselessBoardsLanesGetTheirTrulyBestPreset) {
  Search s(LanesOf("preset-search-noiseless.jsonc"));
  const auto margins = s.Run();
  for (const auto& r : margins.lanes) EXPECT_EQ(r.programmedPreset, r.truth.bestPreset) << Rows(margins);
  EXPECT_EQ(margins.right, 16u);
}

// A lane whose link drops when an offset goes a step past its margin: the measurement sees the
// link change, restores it and still finds every lane's best within a step.
TEST(SearchAgainstTheLaneModel, LinksThatDropUnderTheOffsetAreRestoredAndTheLanesStillChosenRight) {
  auto lanes = LanesOf("default.jsonc");
  lanes["each"][4]["drop_past_margin_centisteps"] = 100;
  Search s(lanes);
  const auto margins = s.Run();
  EXPECT_GE(margins.model->OffsetDrops(0), 1u) << "the link dropped at least once";
  EXPECT_GE(margins.right, 15u) << Rows(margins);
  RecordProperty("drops", int(margins.model->OffsetDrops(0)));
}

}  // namespace
