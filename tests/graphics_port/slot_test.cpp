// The slot behind 0:1.0: its reset wired to a hub GPIO output that the GPIO block really drives,
// and configuration requests that reach the card only while the link carries them.
#include <gtest/gtest.h>

#include "sim/hw/devices/gpio_block.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "tests/graphics_port/port_fixture.h"

using namespace graphics_port_test;

namespace {

TEST(GraphicsPortSlot, HoldingTheResetLevelHoldsTheLinkDownAndReleasingItRetrains) {
  for (const bool activeHigh : {false, true}) {
    SCOPED_TRACE(activeHigh ? "reset while high" : "reset while low");
    PortFixture p(Board(Slot(std::string("\"reset_gpio\": 50, \"reset_active_high\": ") + (activeHigh ? "true" : "false"))));
    p.DriveGpio(50, activeHigh);  // assert
    p.TrainAndEqualize();
    EXPECT_EQ(p.LinkState(0), 0u);
    EXPECT_TRUE(p.Pending(0));
    EXPECT_EQ(p.Read(0, 0xBA, 2) & 0x40, 0x40u) << "presence does not depend on reset";
    p.DriveGpio(50, !activeHigh);  // release
    EXPECT_EQ(p.LinkState(0), 2u);
    p.TrainAndEqualize();
    EXPECT_EQ(p.LinkState(0), 7u);
    p.DriveGpio(50, activeHigh);
    EXPECT_EQ(p.LinkState(0), 0u);
  }
}

TEST(GraphicsPortSlot, AnUndrivenLineRestsWhereTheBoardPullsIt) {
  const struct {
    const char* keys;
    bool activeHigh;
    bool inReset;  // while the pin drives nothing
  } cases[] = {
      {"\"reset_gpio\": 50", false, false},
      {"\"reset_gpio\": 50, \"reset_pull\": \"reset\"", false, true},
      {"\"reset_gpio\": 50, \"reset_active_high\": true", true, false},
      {"\"reset_gpio\": 50, \"reset_active_high\": true, \"reset_pull\": \"reset\"", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    PortFixture p(Board(Slot(c.keys)));
    EXPECT_EQ(p.Group().Link(0).PartnerInReset(), c.inReset);
    // Driven, the pin decides; let go again, the pull does.
    p.DriveGpio(50, c.inReset ? !c.activeHigh : c.activeHigh);
    EXPECT_EQ(p.Group().Link(0).PartnerInReset(), !c.inReset);
    p.ReleaseGpio(50);
    EXPECT_EQ(p.Group().Link(0).PartnerInReset(), c.inReset);
  }
}

// The hub's GPIO registers as the firmware's SetHubGpio programs them: use select, direction,
// then the level, each a 32-bit read-modify-write of the pin's bank.
struct GpioWriter {
  PortFixture& p;
  static constexpr std::uint16_t kBase = 0x1C00;
  void Open() {
    p.M().ConfigWrite(31u << 15 | lpc::kGpioBase, 4, kBase | 1, Via::Window);
    p.M().ConfigWrite(31u << 15 | lpc::kGpioCntl, 1, 0x10, Via::Window);
  }
  void Set(unsigned pin, bool level) {
    const unsigned b = pin / 32, bit = 1u << (pin % 32);
    auto rmw = [&](std::uint32_t reg, std::uint32_t andMask, std::uint32_t orValue) {
      const std::uint16_t port = std::uint16_t(kBase + reg);
      p.M().CpuIoWrite(port, 4, (p.M().CpuIoRead(port, 4) & andMask) | orValue);
    };
    rmw(gpio::kUseSelect[b], ~0u, bit);
    rmw(gpio::kDirection[b], ~bit, 0);
    rmw(gpio::kLevel[b], ~bit, level ? bit : 0);
  }
};

TEST(GraphicsPortSlot, TheGpioBlockDrivesTheResetLineWhenTheFirmwareProgramsThePin) {
  PortFixture p(Board(Slot("\"reset_gpio\": 50, \"reset_pull\": \"reset\"")));
  GpioWriter gpio{p};
  gpio.Open();
  p.TrainAndEqualize();
  EXPECT_EQ(p.LinkState(0), 0u) << "the pin drives nothing yet: the pull holds the card in reset";
  gpio.Set(50, true);
  EXPECT_TRUE(p.Gpio(50).Level());
  p.TrainAndEqualize();
  EXPECT_EQ(p.LinkState(0), 7u);
  gpio.Set(50, false);
  EXPECT_FALSE(p.Gpio(50).Level());
  EXPECT_EQ(p.LinkState(0), 0u);
  gpio.Set(50, true);
  p.TrainAndEqualize();
  EXPECT_EQ(p.LinkState(0), 7u);
}

TEST(GraphicsPortSlot, RequestsReachTheCardBehindThePortOnlyWhileItsLinkIsUp) {
  PortFixture p(Board(Slot()));
  p.Group().Port(0).Attach(0, 0, std::make_unique<PciFunction>("card", PciIdentity{0x10DE, 0x1234, 0, 0x030000, 0}));
  const std::uint32_t card = PortFixture::Offset(1, 0, 0, 0);
  auto cardVendor = [&] { return p.M().ConfigRead(card, 2, Via::Window); };
  p.Write(0, 0x18, 4, 0x00010100);  // secondary 1, subordinate 1
  EXPECT_EQ(cardVendor(), 0xFFFFu) << "still training";
  p.AdvanceUs(kTrainUs);
  EXPECT_EQ(cardVendor(), 0x10DEu) << "the data link is active while it equalizes";
  p.Or(0, 0xB0, 1, 0x10);
  EXPECT_EQ(cardVendor(), 0xFFFFu) << "Link Disable";
  p.And(0, 0xB0, 1, 0xEF);
  p.TrainAndEqualize();
  EXPECT_EQ(cardVendor(), 0x10DEu);
  p.Write(0, 0x18, 4, 0);
  EXPECT_EQ(cardVendor(), 0xFFFFu) << "no bus numbers, no forwarding";
  p.Write(0, 0x18, 4, 0x00020200);
  EXPECT_EQ(cardVendor(), 0xFFFFu) << "bus 1 is not behind the port";
  EXPECT_EQ(p.M().ConfigRead(PortFixture::Offset(2, 0, 0, 0), 2, Via::Window), 0x10DEu);
}

}  // namespace

namespace {

// A series-2 hub keeps one configuration register per pin: bit 0 GPIO, bit 2 input, bit 31 the
// output level. The pin drives the slot's reset line only as a GPIO output.
TEST(GraphicsPortSlot, APerPinGpioDrivesTheLineOnlyAsAnOutput) {
  PortFixture p(Board(Slot("\"reset_gpio\": 50, \"reset_pull\": \"reset\""), "\"hub\": {\"device_id\": \"0x9C43\"}"));
  p.M().ConfigWrite(31u << 15 | lpc::kGpioBase, 4, 0x1C01, Via::Window);
  p.M().ConfigWrite(31u << 15 | lpc::kGpioCntl, 1, 0x10, Via::Window);
  const std::uint16_t config = std::uint16_t(0x1C00 + gpio::PinConfig(50));
  auto& link = p.Group().Link(0);
  p.M().CpuIoWrite(config, 4, 0x80000005);  // high, but still an input
  EXPECT_TRUE(link.PartnerInReset());
  p.M().CpuIoWrite(config, 4, 0x80000001);  // a GPIO output driving high
  EXPECT_FALSE(link.PartnerInReset());
  p.M().CpuIoWrite(config, 4, 0x00000001);  // driving low
  EXPECT_TRUE(link.PartnerInReset());
}

}  // namespace
