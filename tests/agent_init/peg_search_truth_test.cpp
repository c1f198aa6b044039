// The preset search judged by the lane model's known answer: on the default board's lanes (noise,
// one lane below zero at preset 7) it must choose right on at least 15 of the 16 lanes, and on
// the noiseless board's lanes exactly the truly best candidate everywhere. The search runs on the
// machine as the port step leaves it: a card up at 8 GT/s x16 behind 0:1.0.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/agent_init/graphics_port/peg_preset_search.h"
#include "sim/report/lane_margins.h"
#include "tests/graphics_port_fw/peg_bench.h"

using namespace agent_init;

namespace {

// The "lanes" section of an example board, so that the test judges the lanes the board ships.
std::string LanesOf(const std::string& board) {
  std::ifstream in(std::string(BRINGUP_SOURCE_DIR) + "/boards/" + board);
  std::stringstream text;
  text << in.rdbuf();
  const auto j = nlohmann::ordered_json::parse(text.str(), nullptr, true, true);
  return j["graphics_port"]["lanes"].dump();
}

struct Search {
  pegtest::PegBench bench;
  AgentPlatformData platform{};
  AgentDataHob hob{};

  explicit Search(const std::string& lanes)
      : bench(R"({"graphics_port": {"slot": {"present": true, "max_speed": 3, "reset_gpio": 50, "reset_active_high": true},
                  "lanes": )" + lanes + "}}") {
    auto device = std::make_unique<sim::hw::PciFunction>("card", sim::hw::PciIdentity{0x10DE, 0x13C2, 0, 0x030000, 0});
    device->Config().Set(0x34, 1, 0x40);
    device->Config().Set(0x40, 2, 0x0010);      // PCI Express capability
    device->Config().Set(0x4C, 4, 0x00000103);  // x16, 8 GT/s
    bench.Fx().M().Pci().Root(1, 0)->Attach(0, 0, std::move(device));
    bench.Pin().AssertLevel = 1;
    platform.MchBarBase = 0xFED10000;
    platform.AuxBar1Base = 0xFED98000;
    AgentPcieConfig& pcie = bench.Pcie();
    for (auto& s : pcie.PegMaxLinkSpeed) s = 3;
    for (auto& p : pcie.PegEndpointPreset) p = 3;  // the fallback: a preset every lane runs at
    pcie.PegPresetSearch = 1;
    pcie.PegSearchDwellTime = 1000;
    bench.Policy().Revision = 3;
    bench.Policy().PlatformData = &platform;
    bench.Run([&] { fwlib::IgnoreStatus(WaitLinkActive(bench.Services(), bench.Stall(), PegPortRef{0, 1, 0, 3})); });
  }
  sim::report::GraphicsLaneMargins Run() {
    bench.Run([&] { SearchPresets(bench.Services(), &bench.Policy(), bench.Stall(), &hob); });
    return *sim::report::ReadLaneMargins(bench.Fx().M());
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
  auto lanes = nlohmann::ordered_json::parse(LanesOf("default.jsonc"));
  lanes["each"][4]["drop_past_margin_centisteps"] = 100;
  Search s(lanes.dump());
  const auto margins = s.Run();
  EXPECT_GE(margins.model->OffsetDrops(0), 1u) << "the link dropped at least once";
  EXPECT_GE(margins.right, 15u) << Rows(margins);
  RecordProperty("drops", int(margins.model->OffsetDrops(0)));
}

}  // namespace
