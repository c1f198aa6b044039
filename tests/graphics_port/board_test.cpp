// The "graphics_port" board section: each bad value is refused with one line naming its field,
// the command exits 2 on it, and what a board says reaches the model.
#include <gtest/gtest.h>

#include "tests/graphics_port/port_fixture.h"
#include "tests/support/cli_runner.h"

using namespace graphics_port_test;

namespace {

// Returns the message of a refused board. A board that loads reaches the last return, and
// exceptions of other types pass through and fail the test.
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
  // Every row is loaded separately, so each message comes from its own single mistake.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string error = LoadError(Board(c.body));
    // "b" is the name LoadError gives the board. With the colon and space after it, the path must
    // match as a whole: an error at /graphics_port/slot would not pass for one at
    // /graphics_port/slot/width.
    EXPECT_NE(error.find("b: " + c.path + ": "), std::string::npos) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
  }
}

TEST(GraphicsPortBoard, TheCommandExitsTwoOnABadSlot) {
  // PCI Express knows a width of 12, but the board accepts just 1, 2, 4, 8 and 16.
  const std::string path = testsupport::WriteTempFile("bad-slot.jsonc", Board("\"slot\": {\"width\": 12}"));
  // Runs the real command, since the exit status and the error stream cannot be seen through
  // LoadError.
  const auto r = testsupport::RunSim("run --board " + path);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("/graphics_port/slot/width"), std::string::npos) << r.err;
}

TEST(GraphicsPortBoard, WithoutASectionTheSlotIsEmptyAndOnly0_1_0Exists) {
  PortFixture p("{}");
  // The root port answers with its vendor ID although nothing is plugged in: an empty slot does
  // not remove the port.
  EXPECT_EQ(p.Read(0, 0x00, 2), 0x0C0Du);
  // Bit 6 of Slot Status is Presence Detect State; clear means no card.
  EXPECT_EQ(p.Read(0, 0xBA, 2) & 0x40, 0u);
  // Both strap bits set is the x16 layout, which gives all lanes to function 0 and so leaves no
  // function 1.
  EXPECT_EQ(p.Read(0, 0x504) & 0x30000, 0x30000u);
  EXPECT_FALSE(p.Group().PortExists(1));
}

TEST(GraphicsPortBoard, SlotSettingsReachTheLink) {
  PortFixture p(Board(Slot("\"max_speed\": 2, \"width\": 4, \"reset_gpio\": 7, \"reset_active_high\": true")));
  // A reference to the live link, so the reset check after DriveGpio sees the new pin level
  // without fetching it again.
  const auto& link = p.Group().Link(0);
  EXPECT_EQ(link.Settings().partner.maxSpeed, 2u);
  EXPECT_EQ(link.Settings().partner.maxWidth, 4u);
  // The board gives microseconds and the link keeps nanoseconds: 10 becomes 10000, and the
  // equalization time of 30 becomes 30000.
  EXPECT_EQ(link.Settings().trainingNs, kTrainUs * 1000);
  EXPECT_EQ(link.Settings().equalizationNs, kEqualizeUs * 1000);
  EXPECT_FALSE(link.PartnerInReset()) << "undriven, the line rests at the level that releases the card";
  // With an active-high reset, driving the pin high holds the card in reset.
  p.DriveGpio(7, true);
  EXPECT_TRUE(link.PartnerInReset());
}

}  // namespace

namespace {

TEST(GraphicsPortBoard, TheCardsTreeSitsBehindThePortWithItsLinkAsItsCapability) {
  PortFixture p(Board(Slot("\"max_speed\": 2, \"width\": 8, \"devices\": [{\"device\": 0, \"class_code\": \"0x030000\", "
                           "\"bars\": [{\"size\": \"0x10000000\"}, {\"size\": \"0x1000000\"}]}]")));
  // The order matters: the link is trained first, then the bridge gets its bus numbers, and only
  // then is the card read.
  p.TrainAndEqualize();
  // Primary bus 0, secondary 1, subordinate 1, from the low byte up. Without this the bridge would
  // not forward the accesses to bus 1 that follow.
  p.Write(0, 0x18, 4, 0x00010100);
  auto card = [&](std::uint32_t reg, unsigned width) { return p.M().ConfigRead(PortFixture::Offset(1, 0, 0, reg), width, Via::Window); };
  EXPECT_EQ(card(0x0A, 2), 0x0300u);
  // The capability the firmware's probe finds: the slot's speed and width.
  const unsigned cap = card(0x34, 1);
  // No list walk here: the first capability has to be PCI Express (0x10), because the offsets
  // below are counted from it.
  ASSERT_EQ(card(cap, 1), 0x10u);
  // Link Capabilities holds the speed in bits 3:0 and the width in bits 9:4.
  EXPECT_EQ(card(cap + 0x0C, 4) & 0xF, 2u);
  EXPECT_EQ((card(cap + 0x0C, 4) >> 4) & 0x3F, 8u);
  // Two memory BARs that size as the board says.
  p.M().ConfigWrite(PortFixture::Offset(1, 0, 0, 0x10), 4, 0xFFFFFFFF, Via::Window);
  // After all ones are written, the address bits below the BAR's size read back as zero. A size of
  // 0x10000000 leaves 0xF0000000, once the four flag bits are masked off.
  EXPECT_EQ(card(0x10, 4) & ~0xFu, 0xF0000000u);
  p.M().ConfigWrite(PortFixture::Offset(1, 0, 0, 0x14), 4, 0xFFFFFFFF, Via::Window);
  // The same for 0x1000000: the top eight bits remain.
  EXPECT_EQ(card(0x14, 4) & ~0xFu, 0xFF000000u);
}

TEST(GraphicsPortBoard, TheCardsCapabilityGivesTheLinkWhenTheSlotDoesNotAndMayNotContradictIt) {
  // The slot gives neither speed nor width here, so both come from the device's pcie entry.
  PortFixture p(Board(Slot("\"devices\": [{\"device\": 0, \"pcie\": {\"max_speed\": 1, \"max_width\": 4}}]")));
  EXPECT_EQ(p.Group().Link(0).Settings().partner.maxSpeed, 1u);
  EXPECT_EQ(p.Group().Link(0).Settings().partner.maxWidth, 4u);
  // When both sides give a width they must agree. 8 against 4 is refused, and the error names the
  // slot's key rather than the device's.
  EXPECT_NE(LoadError(Board("\"slot\": {\"width\": 8, \"devices\": [{\"device\": 0, \"pcie\": {\"max_width\": 4}}]}"))
                .find("/graphics_port/slot/width: differs"),
            std::string::npos);
  // Devices need a slot that is present to sit in.
  EXPECT_NE(LoadError(Board("\"slot\": {\"present\": false, \"devices\": [{\"device\": 0}]}")).find("/graphics_port/slot/devices"),
            std::string::npos);
}

}  // namespace
