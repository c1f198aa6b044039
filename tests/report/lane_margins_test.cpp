// The lanes' report: the model's true margins at 7, 3 and 5, the preset the device was left
// transmitting with and whether it is right, the calibrated parameters, and the search's span
// taken from the error-counter function's accesses in the trace.
#include <gtest/gtest.h>

#include "sim/hw/devices/graphics_lanes.h"
#include "sim/hw/link/lane_channel.h"
#include "sim/report/lane_margins.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace sim::hw;

constexpr std::uint32_t Cfg(unsigned dev, unsigned fn, std::uint32_t reg) { return dev << 15 | fn << 12 | reg; }

// One x16 port (layout 3), every lane widest at a preset of its own choosing, no noise.
const char* kBoard = R"({
  "host_bridge": {"device_enable": "0x401B"},
  "init": {"cfg:00:01.0+0x504/32": "0x00030000"},
  "graphics_port": {"lanes": {"noise": false, "all": {"optimum_preset": 3, "full_swing": 48},
    "each": [{"lane": 0, "optimum_preset": 7}, {"lane": 1, "optimum_preset": 5}]}}})";

class LaneReport : public ::testing::Test {
 protected:
  LaneReport() : fx_(kBoard) {}
  // The upstream-port transmitter preset field of a lane of 0:1.0 (bits 11:8 even, 27:24 odd).
  void SetDevicePreset(unsigned lane, unsigned preset) {
    const std::uint32_t reg = Cfg(1, 0, 0xDA0 + 4 * (lane / 2));
    const unsigned shift = lane % 2 ? 24 : 8;
    const std::uint32_t v = fx_.M().ConfigRead(reg, 4, Via::Direct);
    fx_.M().ConfigWrite(reg, 4, (v & ~(0xFu << shift)) | preset << shift, Via::Direct);
  }

  testsupport::MachineFixture fx_;
};

TEST_F(LaneReport, TrueMarginsTheProgrammedPresetAndWhetherItIsRight) {
  for (unsigned lane = 0; lane < 16; ++lane) SetDevicePreset(lane, 3);
  SetDevicePreset(0, 7);
  SetDevicePreset(1, 7);  // lane 1 is widest at 5: wrong
  const auto margins = sim::report::ReadLaneMargins(fx_.M());
  ASSERT_TRUE(margins);
  ASSERT_EQ(margins->lanes.size(), 16u);
  const auto& model = margins->model->Channel();
  for (const auto& row : margins->lanes) {
    SCOPED_TRACE(row.lane);
    EXPECT_EQ(row.port, 0u);
    ASSERT_EQ(row.truth.candidateMargins.size(), 3u);
    EXPECT_DOUBLE_EQ(row.truth.candidateMargins[0], model.PresetMargin(row.lane, 7)) << "in the order 7, 3, 5";
    EXPECT_DOUBLE_EQ(row.truth.candidateMargins[2], model.PresetMargin(row.lane, 5));
    EXPECT_EQ(row.truth.bestPreset, row.lane == 0 ? 7u : row.lane == 1 ? 5u : 3u);
    EXPECT_EQ(row.programmedPreset, row.lane < 2 ? 7u : 3u) << "decoded from what the device transmits";
    EXPECT_EQ(row.right, row.lane != 1);
  }
  EXPECT_EQ(margins->right, 15u);
  const auto j = sim::report::LaneMarginsJson(*margins);
  EXPECT_EQ(j["summary"], "lanes chosen right 15 of 16");
  EXPECT_EQ(j["per_lane"][1]["best_preset"], 5);
  EXPECT_EQ(j["per_lane"][1]["programmed_preset"], 7);
  EXPECT_EQ(j["per_lane"][1]["right"], false);
  EXPECT_EQ(j["search_virtual_ms"], "not run: the error counters were never used");
}

TEST_F(LaneReport, CalibratedParametersAreTheWrittenOnes) {
  // A write command for lane 5 (odd: bit 20), parameter 0x34, data 0x1B.
  fx_.M().ConfigWrite(Cfg(1, 0, 0x914 + 0x20 * 2), 4, 0x70000000u | 0x34u << 21 | 0x100000u | 0x1Bu << 1, Via::Direct);
  const auto margins = sim::report::ReadLaneMargins(fx_.M());
  ASSERT_TRUE(margins);
  EXPECT_EQ(margins->lanes[5].calibrated[3], 0x1B);
  EXPECT_FALSE(margins->lanes[4].calibrated[3]);
  const auto j = sim::report::LaneMarginsJson(*margins);
  EXPECT_EQ(j["per_lane"][5]["calibrated"]["0x34"], "0x1b");
  EXPECT_EQ(j["per_lane"][4]["calibrated"]["0x34"], "not written");
}

TEST_F(LaneReport, TheSearchSpansTheErrorCountersFirstToLastAccess) {
  Machine& m = fx_.M();
  m.Clock().Advance(5'000'000);
  m.ConfigWrite(Cfg(7, 0, 0x10), 4, 0xFED85000, Via::Direct);
  m.ConfigWrite(Cfg(7, 0, 0x04), 2, 2, Via::Direct);
  m.Clock().Advance(2'000'000);
  m.CpuMemRead(0xFED85000 + 0x0C, 4);
  m.Clock().Advance(1'500'000);
  m.CpuMemRead(0xFED85000 + 0x1C, 4);
  m.ConfigWrite(Cfg(7, 0, 0x10), 4, 0, Via::Direct);  // the stop step takes the base away
  m.Clock().Advance(9'000'000);
  m.ConfigRead(Cfg(0, 0, 0), 2, Via::Direct);  // not the counters: outside the span
  const auto margins = sim::report::ReadLaneMargins(m);
  ASSERT_TRUE(margins && margins->SearchMs());
  EXPECT_NEAR(*margins->SearchMs(), 3.5, 0.01);
}

}  // namespace
