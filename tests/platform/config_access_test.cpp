/*
 * Checks how firmware code reaches PCI configuration registers, and the hub and boot state
 * decisions built on those reads. Most tests run a lambda on a fresh simulated machine through
 * MachineFixture::Run, then look at the values it read or at the returned trace, which lists the
 * accesses in order. The access types differ in their route: the port pair, a window at a fixed
 * address, or a window at the base the host bridge holds. Pure functions such as pci::Offset and
 * BootStateFrom are called directly, without a machine.
 */
#include <gtest/gtest.h>

#include "firmware/platform/hub_identity.h"
#include "firmware/platform/pci_config.h"
#include "tests/support/sim_fixture.h"

using namespace testsupport;
using sim::hw::Dir;

TEST(PciOffset, PacksBusDeviceFunctionRegister) {
  // The bus is shifted by 20, the device by 15 and the function by 12: 31 << 15 is 0xF8000, and
  // register 0xF0 is added to it.
  EXPECT_EQ(pci::Offset(0, 31, 0, 0xF0), 0x000F80F0u);
  EXPECT_EQ(pci::Offset(1, 0, 0, 0x100), 0x00100100u);
  // The port address packs more tightly and drops the register's low two bits, so 0x92 becomes
  // 0x90. The data port supplies the missing 2. The top bit enables the access.
  EXPECT_EQ(pci::PortAddress(pci::Offset(0, 31, 2, 0x92)), 0x8000FA90u);
}

TEST(PortMechanism, WritesTheAddressThenUsesTheDataPortOfTheByteLane) {
  struct Case {
    unsigned reg, width;
    const char* dataPort;
  } cases[] = {{0x02, 2, "io:0xcfe/16"}, {0xFF, 1, "io:0xcff/8"}, {0x40, 4, "io:0xcfc/32"}, {0x41, 1, "io:0xcfd/8"}};
  for (const auto& c : cases) {
    // A new machine for each case keeps an address latched by one from helping the next.
    MachineFixture fx;
    const auto trace = fx.Run([&] {
      const std::uint32_t off = pci::Offset(0, 31, 0, c.reg);
      if (c.width == 1) pci::Port::Read8(off);
      else if (c.width == 2) pci::Port::Read16(off);
      else pci::Port::Read32(off);
    });
    // An assertion that stops the test, since both entries are indexed below.
    ASSERT_EQ(trace.size(), 2u) << c.reg;
    EXPECT_EQ(trace[0].space, sim::hw::Space::Io);
    EXPECT_EQ(trace[0].address, 0xCF8u);
    EXPECT_EQ(trace[0].value, pci::PortAddress(pci::Offset(0, 31, 0, c.reg)));
    // The data access lands in configuration space, at the register asked for.
    EXPECT_EQ(trace[1].space, sim::hw::Space::Cfg);
    EXPECT_EQ(trace[1].via, sim::hw::Via::Port);
    // The trace shows the register reached, not the port used, so a wrong byte lane appears here
    // as a wrong address: register 0x41 needs 0xCFC + 1.
    EXPECT_EQ(trace[1].address, pci::Offset(0, 31, 0, c.reg));
    EXPECT_EQ(trace[1].width, c.width);
  }
}

TEST(PortMechanism, ReadsTheLpcDeviceIdThroughPort0xCFE) {
  MachineFixture fx;
  std::uint16_t id = 0;
  fx.Run([&] { id = pci::Port::Read16(pci::Offset(0, 31, 0, 0x02)); });
  EXPECT_EQ(id, 0x8C44);
}

TEST(PortThenFixedWindow, RegistersFrom0x100GoThroughTheWindow) {
  MachineFixture fx;
  // The port address has room for only eight register bits, so 0x100 cannot be named there. One
  // access in the trace means no address write came first.
  const auto trace = fx.Run([] { pci::PortThenFixedWindow::Read32(pci::Offset(0, 0, 0, 0x100)); });
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].via, sim::hw::Via::Window);
  EXPECT_EQ(trace[0].address, 0x100u);
}

TEST(HostWindow, FollowsTheBaseTheHostBridgeHolds) {
  // Window moved to 0xE0000000 (64 buses): the host-window access follows, the fixed one misses.
  MachineFixture fx(R"({"host_bridge": {"pciexbar": "0xE0000005"}})");
  std::uint16_t viaHost = 0, viaFixed = 0;
  fx.Run([&] {
    viaHost = pci::HostWindow<pci::PortBus>::Read16(pci::Offset(0, 31, 0, 0x02));
    viaFixed = pci::FixedWindow::Read16(pci::Offset(0, 31, 0, 0x02));
  });
  EXPECT_EQ(viaHost, 0x8C44);
  EXPECT_EQ(viaFixed, 0xFFFF);
  // Only the fixed window's read went unclaimed, so the accesses made for the host window all
  // found a target.
  EXPECT_EQ(fx.M().Tracer().Unclaimed(), 1u);
}

TEST(HostWindow, AbsentFunctionsReadAllOnesAndWritesGoNowhere) {
  MachineFixture fx;
  std::uint32_t v = 0;
  fx.Run([&] {
    v = pci::FixedWindow::Read32(pci::Offset(0, 5, 0, 0));
    pci::FixedWindow::Write32(pci::Offset(0, 5, 0, 0x10), 0x1234);
  });
  EXPECT_EQ(v, 0xFFFFFFFFu);
  // One for the read and one for the write: a dropped write is still recorded.
  EXPECT_EQ(fx.M().Tracer().Unclaimed(), 2u);
}

TEST(RegisterVerbs, AndThenOrIsOneReadAndOneWriteOfTheWidth) {
  MachineFixture fx;
  fx.Set("cfg:00:1f.0+0xa0/16", 0xA5F0);
  // The AND comes first: 0xA5F0 & 0x0FFF is 0x05F0, and OR 0x3000 makes 0x35F0. In the other order
  // the mask would remove the new bits and leave 0x05F0.
  const auto trace = fx.Run([] { pci::FixedWindow::AndThenOr16(pci::Offset(0, 31, 0, 0xA0), 0x0FFF, 0x3000); });
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].dir, Dir::Read);
  EXPECT_EQ(trace[1].dir, Dir::Write);
  EXPECT_EQ(trace[1].width, 2);
  EXPECT_EQ(trace[1].value, 0x35F0u);
  EXPECT_EQ(fx.Get("cfg:00:1f.0+0xa0/16"), 0x35F0u);
  EXPECT_EQ(fx.Get("cfg:00:1f.0+0xa2/16"), 0u);  // the neighbour is untouched
}

TEST(HubSeries, ClassifiesDeviceIdentifiers) {
  struct Case {
    std::uint16_t id;
    // Membership goes by listed identifiers, not by a range: 0x8C43 lies between two members and
    // is still refused. 0xFFFF is what a 16-bit read of an absent function returns.
    std::uint8_t series, rootPorts;
  } cases[] = {{0x8C41, fwlib::HubSeries8C, 8}, {0x8C5C, fwlib::HubSeries8C, 8}, {0x8C43, fwlib::HubSeriesOther, 0},
               {0x9C41, fwlib::HubSeries9C, 6}, {0x9C47, fwlib::HubSeries9C, 6}, {0x9C48, fwlib::HubSeriesOther, 0},
               {0xFFFF, fwlib::HubSeriesOther, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(fwlib::HubSeriesOf(c.id), c.series) << std::hex << c.id;
    EXPECT_EQ(fwlib::RootPortCountOf(c.series), c.rootPorts) << std::hex << c.id;
  }
  // The list sizes are pinned, so adding or removing an identifier must be matched here.
  EXPECT_EQ(std::size(fwlib::kHubSeries8CIds), 16u);
  EXPECT_EQ(std::size(fwlib::kHubSeries9CIds), 7u);
}

TEST(HubSeries, ReadsTheIdentifierFromTheBoard) {
  MachineFixture fx(R"({"hub": {"device_id": "0x9c43"}})");
  // 99 is no real port count, so a result that was never assigned cannot pass.
  std::uint8_t series = 0, ports = 99;
  fx.Run([&] {
    series = fwlib::HubSeries<pci::Port>();
    ports = fwlib::HubRootPortCount<pci::Port>();
  });
  EXPECT_EQ(series, fwlib::HubSeries9C);
  EXPECT_EQ(ports, 6);
}

TEST(BootStateQuery, CombinesTheTwoPowerManagementBytes) {
  struct Case {
    std::uint8_t a, b;
    // Indexed by the code asked for. Comparing the third and fourth rows, adding 0x20 to the first
    // byte turns code 1 on and code 2 off, while codes 3 and 4 stay true.
    bool expect[6];  // codes 0..5
  } cases[] = {
      {0x00, 0x00, {false, false, false, false, false, false}},
      {0x20, 0x00, {false, true, false, false, false, false}},
      {0x02, 0x02, {false, false, true, true, true, false}},
      {0x22, 0x02, {false, true, false, true, true, false}},
      {0x01, 0x00, {false, false, false, false, false, true}},
  };
  for (const auto& c : cases)
    for (int code = 0; code <= 5; ++code) EXPECT_EQ(fwlib::BootStateFrom(code, c.a, c.b), c.expect[code]) << code;
  // A code beyond the table is false even with every bit set.
  EXPECT_FALSE(fwlib::BootStateFrom(6, 0xFF, 0xFF));
  // The low bytes are 0x22 at 0xA2 and 0x02 at 0xA4, the fourth row above, now read from the
  // board.
  MachineFixture fx(R"({"init": {"cfg:00:1f.0+0xa2/16": "0x0022", "cfg:00:1f.0+0xa4/16": "0x0002"}})");
  // Each starts at the opposite of its expected answer, so a query that never ran would fail.
  bool code2 = true, code4 = false;
  fx.Run([&] {
    code2 = fwlib::BootStateQuery<pci::FixedWindow>(2);
    code4 = fwlib::BootStateQuery<pci::FixedWindow>(4);
  });
  EXPECT_FALSE(code2);
  EXPECT_TRUE(code4);
}
