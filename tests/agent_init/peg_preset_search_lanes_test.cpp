// The preset search judged against the lane model's known truth: the example boards' lanes on the
// graphics-port model, the board's display card behind 0:1.0, the error counters of 0:7.0 counting each lane's
// errors, and the search run as the port step runs it. The noiseless board must get every lane
// right, the noisy one at least 15 of 16; a second run with the first run's saved block measures
// nothing and leaves the same presets.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/agent_init/graphics_port/peg_preset_search.h"
#include "sim/report/lane_margins.h"
#include "tests/agent_init/peg_model_bench.h"

using namespace agent_init;

namespace {

// The board file's graphics-port section, with a slot whose reset line the firmware has not
// driven yet leaving the card running.
std::string LanesBoard(const std::string& file) {
  std::ifstream in(std::string(BRINGUP_SOURCE_DIR) + "/boards/" + file);
  std::stringstream text;
  text << in.rdbuf();
  const auto board = nlohmann::json::parse(text.str(), nullptr, true, true);
  nlohmann::json overlay;
  overlay["graphics_port"] = board.at("graphics_port");
  overlay["graphics_port"]["slot"] = {{"present", true}, {"max_speed", 3}, {"reset_gpio", 50}, {"reset_active_high", true}};
  return overlay.dump();
}

struct LanesMachine {
  searchtest::ModelBench bench;
  AgentPlatformData platform{};
  AgentDataHob hob{};

  explicit LanesMachine(const std::string& file) : bench(LanesBoard(file)) {
    bench.Pin().AssertLevel = 1;
    platform.MchBarBase = 0xFED10000;
    platform.AuxBar1Base = 0xFED98000;
    AgentPcieConfig& pcie = bench.Pcie();
    for (auto& s : pcie.PegMaxLinkSpeed) s = 3;
    for (auto& p : pcie.PegEndpointPreset) p = 7;
    pcie.PegPresetSearch = 1;
    pcie.PegSearchDwellTime = 1000;
    bench.Policy().Revision = 3;
    bench.Policy().PlatformData = &platform;
    bench.Run([&] { fwlib::IgnoreStatus(WaitLinkActive(bench.Services(), bench.Stall(), PegPortRef{0, 1, 0, 3})); });
  }
  std::vector<sim::hw::TraceRecord> Search() {
    return bench.Run([&] { SearchPresets(bench.Services(), &bench.Policy(), bench.Stall(), &hob); });
  }
  sim::report::GraphicsLaneMargins Margins() {
    auto m = sim::report::ReadLaneMargins(bench.Fx().M());
    EXPECT_TRUE(m.has_value());
    return m ? *m : sim::report::GraphicsLaneMargins{};
  }
};

bool CountersUsed(const std::vector<sim::hw::TraceRecord>& trace) {
  for (const auto& r : trace) {
    if (r.space == sim::hw::Space::Cfg && r.Loc().Device() == 7) return true;
    if (r.space == sim::hw::Space::Mem && r.address >= 0xFED85000 && r.address < 0xFED86000) return true;
  }
  return false;
}

}  // namespace

TEST(PresetSearchOnLanes, TheNoiselessBoardGetsEveryLaneRight) {
  LanesMachine m("preset-search-noiseless.jsonc");
  ASSERT_TRUE(CountersUsed(m.Search()));
  const auto margins = m.Margins();
  ASSERT_EQ(margins.lanes.size(), 16u);
  for (const auto& row : margins.lanes) EXPECT_TRUE(row.right) << "lane " << row.lane;
  EXPECT_EQ(margins.right, 16u);
}

TEST(PresetSearchOnLanes, TheNoisyBoardGetsAtLeastFifteenLanesRightAndTheSecondRunMeasuresNothing) {
  LanesMachine m("preset-search.jsonc");
  ASSERT_TRUE(CountersUsed(m.Search()));
  const auto first = m.Margins();
  EXPECT_GE(first.right, 15u);
  // The block as a later phase would carry it into the next boot.
  m.hob.PegSavedDataValid = 1;
  const auto second = m.Search();
  EXPECT_FALSE(CountersUsed(second)) << "the same device: the saved presets, no measurement";
  const auto again = m.Margins();
  ASSERT_EQ(again.lanes.size(), first.lanes.size());
  for (std::size_t i = 0; i < again.lanes.size(); ++i)
    EXPECT_EQ(again.lanes[i].programmedPreset, first.lanes[i].programmedPreset) << "lane " << i;
}
