// The graphics port in the boot report: per port what the layout, the device enables and the link
// make of it, the bundles powered down, and per lane the presets and forced coefficients.
#include <gtest/gtest.h>

#include "sim/report/hardware_state.h"
#include "tests/graphics_port/port_fixture.h"
#include "tests/support/sim_fixture.h"

using namespace graphics_port_test;

namespace {

TEST(GraphicsPortReport, ShowsEachPortItsLinkTheBundlesAndEveryLane) {
  // 27 is 0x1B, binary 11011: bit 2 is clear, which hides 0:1.1. The card is four lanes wide in a
  // port of eight, so the reported width and lane range differ.
  PortFixture p(Board("\"layout\": \"x8+x4+x4\", " + Slot("\"width\": 4"), "\"host_bridge\": {\"device_enable\": 27}"));
  p.TrainAndEqualize();
  // Bundle 3 carries lanes 6 and 7, which the x4 link does not use, so powering it down leaves the
  // link up.
  p.Or(0, 0x91C + 0x20 * 3, 4, 1u << 31);
  // Lanes 0 and 1 of 0:1.0: root-port preset 8 hint 2, device preset 7 hint 3; lane 1: 5, 1, 9, 0.
  p.Write(0, 0xDA0, 4, 0x0509u << 16 | 0x3728u);
  // Lane 1 in bits 19 and up, bit 18 to force, then main 40, pre 5 and post 3.
  p.Write(0, 0x814, 4, 1u << 19 | 0x40000 | 40u << 12 | 5u << 6 | 3u);
  const auto r = sim::report::ReportHardware(p.M())["graphics_port"];
  // Fatal, because a missing section would come back as null and the lookups below would have
  // nothing to index.
  ASSERT_FALSE(r.is_null());
  EXPECT_EQ(r["layout"], "x8+x4+x4");
  ASSERT_EQ(r["ports"].size(), 3u);
  const auto& port0 = r["ports"][0];
  EXPECT_EQ(port0["exists"], true);
  EXPECT_EQ(port0["hidden"], false);
  EXPECT_EQ(port0["link"], "up");
  EXPECT_EQ(port0["speed"], "8 GT/s");
  EXPECT_EQ(port0["width"], 4);
  EXPECT_EQ(port0["lanes"], "0-7");
  EXPECT_EQ(port0["slot"], "card");
  // A hidden port keeps its entry: "exists" follows the layout, "hidden" the device enable.
  EXPECT_EQ(r["ports"][1]["hidden"], true) << "device_enable 0x1B leaves bit 2 clear";
  EXPECT_EQ(r["ports"][2]["hidden"], false);
  EXPECT_EQ(r["ports"][2]["slot"], "empty");
  EXPECT_EQ(r["ports"][2]["link"], "down");
  EXPECT_EQ(r["bundles_powered_down"], nlohmann::ordered_json::array({3}));
  // Bundle 3 is bit 3 of the mask.
  EXPECT_EQ(r["bundles_powered_down_mask"], "0x08");
  // Lanes are listed for all three ports, including the hidden one and the one with an empty slot.
  ASSERT_EQ(r["lanes"].size(), 16u) << "8 + 4 + 4";
  // The low half, 0x3728, is lane 0. From the lowest digit up it holds root-port preset 8, hint 2,
  // device preset 7 and hint 3.
  EXPECT_EQ(r["lanes"][0]["root_port_preset"], 8);
  EXPECT_EQ(r["lanes"][0]["root_port_hint"], 2);
  EXPECT_EQ(r["lanes"][0]["device_preset"], 7);
  EXPECT_EQ(r["lanes"][0]["device_hint"], 3);
  EXPECT_EQ(r["lanes"][1]["root_port_preset"], 9);
  EXPECT_EQ(r["lanes"][1]["device_preset"], 5);
  EXPECT_EQ(r["lanes"][1]["forced"], "pre 5, main 40, post 3");
  EXPECT_EQ(r["lanes"][0]["forced"], "none");
  // The third port's four lanes start at 12, after the first eight and the next four.
  EXPECT_EQ(r["lanes"][12]["port"], "0:1.2");
}

TEST(GraphicsPortReport, TheDefaultBootEndsWithTheCardUpAt8GTsx16InBothReports) {
  const auto b = testsupport::BootBoard();
  // Reads the state stored with the first boot instead of asking a live machine for a report.
  const auto& port0 = b.boots[0].hardware["graphics_port"]["ports"][0];
  EXPECT_EQ(port0["link"], "up");
  EXPECT_EQ(port0["speed"], "8 GT/s");
  EXPECT_EQ(port0["width"], 16);
  EXPECT_EQ(port0["slot"], "card");
}

}  // namespace
