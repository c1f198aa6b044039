// The "graphics_port" board section: each bad value is refused with one line naming its field,
// the command exits 2 on it, and what a board says reaches the model.
#include <gtest/gtest.h>

#include "tests/graphics_port/port_fixture.h"
#include "tests/support/cli_runner.h"

using namespace graphics_port_test;

namespace {

std::string LoadError(const std::string& board) {
  try {
    sim::board::LoadPlatform(board, "b");
  } catch (const sim::board::BoardError& e) {
    return e.what();
  }
  return "";
}

TEST(GraphicsPortBoard, BadValuesNameTheirField) {
  const struct {
    std::string body, path, problem;
  } cases[] = {
      {"\"layout\": \"x4+x4\"", "/graphics_port/layout", "x8+x4+x4"},
      {"\"slot\": {\"width\": 3}", "/graphics_port/slot/width", "1, 2, 4, 8 or 16"},
      {"\"slot\": {\"width\": 32}", "/graphics_port/slot/width", ""},
      {"\"slot\": {\"max_speed\": 0}", "/graphics_port/slot/max_speed", "found 0"},
      {"\"slot\": {\"max_speed\": 4}", "/graphics_port/slot/max_speed", ""},
      {"\"slot\": {\"train_us\": 0}", "/graphics_port/slot/train_us", "found 0"},
      {"\"slot\": {\"equalization_us\": 20000000}", "/graphics_port/slot/equalization_us", ""},
      {"\"slot\": {\"faults\": {\"speed_cap\": 5}}", "/graphics_port/slot/faults/speed_cap", ""},
      {"\"slot\": {\"faults\": {\"drops_after_retrain\": true, \"trains_only_after_retrain\": true}}",
       "/graphics_port/slot/faults/drops_after_retrain", "contradicts"},
      {"\"slot\": {\"reset_gpio\": 95}", "/graphics_port/slot/reset_gpio", ""},
      {"\"slot\": {\"reset_active_high\": true}", "/graphics_port/slot/reset_active_high", "no reset_gpio"},
      {"\"slot\": {\"reset_pull\": \"reset\"}", "/graphics_port/slot/reset_pull", "no reset_gpio"},
      {"\"slot\": {\"reset_gpio\": 1, \"reset_pull\": \"high\"}", "/graphics_port/slot/reset_pull", "release"},
      {"\"slot_1\": {}", "/graphics_port/slot_1/present", "not a port of layout x16"},
      {"\"layout\": \"x8+x8\", \"slot_2\": {}", "/graphics_port/slot_2/present", "x8+x8"},
      {"\"full_swing\": 0", "/graphics_port/full_swing", ""},
      {"\"full_swing\": 64", "/graphics_port/full_swing", ""},
      {"\"device_ids\": [\"0x1111\"]", "/graphics_port/device_ids", "three"},
      {"\"slot\": {\"speed\": 3}", "/graphics_port/slot/speed", "unknown key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string error = LoadError(Board(c.body));
    EXPECT_NE(error.find("b: " + c.path + ": "), std::string::npos) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
  }
}

TEST(GraphicsPortBoard, TheCommandExitsTwoOnABadSlot) {
  const std::string path = testsupport::WriteTempFile("bad-slot.jsonc", Board("\"slot\": {\"width\": 12}"));
  const auto r = testsupport::RunSim("run --board " + path);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("/graphics_port/slot/width"), std::string::npos) << r.err;
}

TEST(GraphicsPortBoard, WithoutASectionTheSlotIsEmptyAndOnly0_1_0Exists) {
  PortFixture p("{}");
  EXPECT_EQ(p.Read(0, 0x00, 2), 0x0C0Du);
  EXPECT_EQ(p.Read(0, 0xBA, 2) & 0x40, 0u);
  EXPECT_EQ(p.Read(0, 0x504) & 0x30000, 0x30000u);
  EXPECT_FALSE(p.Group().PortExists(1));
}

TEST(GraphicsPortBoard, SlotSettingsReachTheLink) {
  PortFixture p(Board(Slot("\"max_speed\": 2, \"width\": 4, \"reset_gpio\": 7, \"reset_active_high\": true")));
  const auto& link = p.Group().Link(0);
  EXPECT_EQ(link.Settings().partner.maxSpeed, 2u);
  EXPECT_EQ(link.Settings().partner.maxWidth, 4u);
  EXPECT_EQ(link.Settings().trainingNs, kTrainUs * 1000);
  EXPECT_EQ(link.Settings().equalizationNs, kEqualizeUs * 1000);
  EXPECT_FALSE(link.PartnerInReset()) << "undriven, the line rests at the level that releases the card";
  p.DriveGpio(7, true);
  EXPECT_TRUE(link.PartnerInReset());
}

}  // namespace
