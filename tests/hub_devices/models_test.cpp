// The hardware models behind the device and USB steps: decodes that follow their registers,
// behaviour the firmware depends on, and board sections that are checked.
#include <gtest/gtest.h>

#include "sim/board/board_node.h"
#include "sim/hw/devices/hpet.h"
#include "tests/support/hub_fixture.h"

namespace {

using testsupport::HubStepFixture;
using testsupport::kHubTempBase;

// Packs a bus 0 address: device from bit 15, function from bit 12, register below. Device 20,
// function 0, register 0x10 gives 0xA0010. The width is in bytes.
void Cfg(HubStepFixture& fx, unsigned dev, unsigned fn, unsigned reg, unsigned width, std::uint32_t v) {
  fx.M().ConfigWrite(dev << 15 | fn << 12 | reg, width, v, sim::hw::Via::Direct);
}

// Rcba + 0x3404 takes an enable in bit 7 and a page select in the low bits, so 0x81 puts the timer
// block at 0xFED01000. Before that write nothing claims the address, and Get throws.
TEST(HpetModel, DecodesAtTheSelectedPageAndCountsWhileEnabled) {
  HubStepFixture fx;
  EXPECT_THROW(fx.Get("mem:0xfed00000/32"), std::runtime_error);  // no decode yet
  fx.Run([&] { fx.M().CpuMemWrite(0xFED1F404, 4, 0x81); });
  EXPECT_EQ(fx.Get("mem:0xfed01004/32"), sim::hw::hpet::kPeriodFs);
  // The main counter, at offset 0xF0, stands at 0 until bit 0 of the configuration register at
  // offset 0x10 is set.
  EXPECT_EQ(fx.Get("mem:0xfed010f0/32"), 0u);
  fx.Run([&] {
    fx.M().CpuMemWrite(0xFED01010, 4, 0x1);
    fx.M().Clock().Advance(1'000'000);  // 1 ms: 14318 ticks
  });
  const auto running = fx.Get("mem:0xfed010f0/32");
  EXPECT_GE(running, 14318u);
  // At 14.318 MHz the 12 ticks above the nominal 14318 are about 0.84 microseconds, room for time
  // that passes besides the 1 ms advance.
  EXPECT_LE(running, 14330u);
  fx.Run([&] { fx.M().CpuMemWrite(0xFED01010, 4, 0x0); });
  const auto stopped = fx.Get("mem:0xfed010f0/32");
  fx.M().Clock().Advance(1'000'000);
  // With the enable bit cleared the counter holds its value instead of going back to 0, although
  // the clock moved on by another millisecond.
  EXPECT_EQ(fx.Get("mem:0xfed010f0/32"), stopped);
}

TEST(IoApicModel, FollowsTheRangeSelectAndKeepsReadOnlyRegisters) {
  HubStepFixture fx(R"({"hub": {"io_apic": {"id": 5}}})");
  // The low byte picks the page and bit 8 enables decoding: 0x0107 puts the APIC at 0xFEC07000,
  // with the index register at + 0x00 and the data register at + 0x10.
  fx.Run([&] { fx.M().CpuMemWrite(0xFED1F1FE, 2, 0x0107); });
  fx.Run([&] {
    fx.M().CpuMemWrite(0xFEC07000, 1, 0x01);
    fx.M().CpuMemWrite(0xFEC07010, 4, 0);
  });
  // Index 1 is the version register, and the write of 0 just before did not change it. 0x17 in
  // bits 16 to 23 is the highest entry number, 23, so there are 24 entries.
  EXPECT_EQ(fx.Get("mem:0xfec07010/32"), 0x00170020u);
  fx.Run([&] { fx.M().CpuMemWrite(0xFEC07000, 1, 0x10); });
  EXPECT_EQ(fx.Get("mem:0xfec07010/32") & 0x10000, 0x10000u);  // entries start masked
  fx.Run([&] { fx.M().CpuMemWrite(0xFEC07000, 1, 0x00); });
  // Index 0 holds the identifier in bits 24 to 27, so the board's id 5 reads as 0x05000000.
  EXPECT_EQ(fx.Get("mem:0xfec07010/32"), 0x05000000u);
  EXPECT_THROW(fx.Get("mem:0xfec00010/32"), std::runtime_error);
}

// Follows one port through routing, reset and clearing. The controller must be given a base and
// have memory decoding enabled (command bit 1) before its port registers can be reached.
TEST(XhciModel, PortResetCompletesWithItsChangeBitsAndConnectionFollowsRouting) {
  HubStepFixture fx;  // the default board connects USB 2 port 0
  fx.Run([&] {
    Cfg(fx, 20, 0, 0x10, 4, kHubTempBase);
    Cfg(fx, 20, 0, 0x04, 2, 0x0006);
  });
  const std::string port0 = "mem:0xfeff0480/32";
  EXPECT_EQ(fx.Get(port0) & 1, 0u);  // routed to EHCI: no connection seen here
  // Bit 0 of the routing register at 0xD0 hands port 0 over from EHCI; from then on the connection
  // shows in bit 0 of the port register.
  fx.Run([&] { Cfg(fx, 20, 0, 0xD0, 4, 0x1); });
  EXPECT_EQ(fx.Get(port0) & 1, 1u);
  fx.Run([&] { fx.M().CpuMemWrite(kHubTempBase + 0x480, 4, 0x00000010); });
  EXPECT_EQ(fx.Get(port0) & 0x10, 0x10u);
  // The reset runs on simulated time. Bit 4 still reads 1 right after the write, and 13 ms later
  // it has cleared by itself.
  fx.M().Clock().Advance(13'000'000);
  EXPECT_EQ(fx.Get(port0) & 0x00200012, 0x00200002u);  // reset done: change bit 21, enabled
  // Change bits and the enable bit clear when written with 1; the firmware never writes bit 1.
  fx.Run([&] { fx.M().CpuMemWrite(kHubTempBase + 0x480, 4, 0x00FE0000); });
  // The write of 0x00FE0000 had bits 17 to 23 set and bit 1 clear, so the change bits went away
  // and the port stayed enabled. Writing a read value straight back would also carry bit 1 and
  // disable the port.
  EXPECT_EQ(fx.Get(port0) & 0x00FE0002, 0x00000002u);
  fx.Run([&] { fx.M().CpuMemWrite(kHubTempBase + 0x480, 4, 0x00000002); });
  EXPECT_EQ(fx.Get(port0) & 0x2, 0u);
}

// Port registers are 16 bytes apart from offset 0x480. (0x570 - 0x480) / 0x10 = 15, so 0x570 is
// the first register after the fifteen USB 2 ports and belongs to a USB 3 port.
TEST(XhciModel, WarmResetShowsAsPortResetOnUsb3PortsOnly) {
  HubStepFixture fx;
  fx.Run([&] {
    Cfg(fx, 20, 0, 0x10, 4, kHubTempBase);
    Cfg(fx, 20, 0, 0x04, 2, 0x0006);
    fx.M().CpuMemWrite(kHubTempBase + 0x570, 4, 0x80000000);
    fx.M().CpuMemWrite(kHubTempBase + 0x480, 4, 0x80000000);
  });
  EXPECT_EQ(fx.Get("mem:0xfeff0570/32") & 0x80000010, 0x10u);  // bit 31 reads 0
  EXPECT_EQ(fx.Get("mem:0xfeff0480/32") & 0x10, 0u);            // USB 2 ports have no warm reset
  fx.M().Clock().Advance(26'000'000);
  // After 26 ms the port reset bit is clear, and both the warm reset change (bit 19) and the port
  // reset change (bit 21) are set.
  EXPECT_EQ(fx.Get("mem:0xfeff0570/32") & 0x00280010, 0x00280000u);
}

TEST(FunctionDisable, HidesTheControllersItNames) {
  HubStepFixture fx;
  // Bit 27 names the xHCI controller at 0:20.0 and bit 13 the EHCI controller at 0:26.0. The other
  // EHCI controller, 0:29.0, is not named and must go on answering.
  fx.Run([&] { fx.M().CpuMemWrite(0xFED1F418, 4, 1u << 27 | 1u << 13); });
  EXPECT_EQ(fx.Get("cfg:00:14.0+0x00/32"), 0xFFFFFFFFu);
  EXPECT_EQ(fx.Get("cfg:00:1a.0+0x00/32"), 0xFFFFFFFFu);
  EXPECT_NE(fx.Get("cfg:00:1d.0+0x00/32"), 0xFFFFFFFFu);
  // A hidden function ignores writes too: the access is still recorded, but as unclaimed.
  const auto& trace = fx.Run([&] { Cfg(fx, 20, 0, 0x10, 4, kHubTempBase); });
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].status, sim::hw::AccessStatus::Unclaimed);
}

TEST(LanModel, ControllerFollowsTheDisableBitFromResetToReset) {
  HubStepFixture fx;
  EXPECT_NE(fx.Get("cfg:00:19.0+0x00/16"), 0xFFFFu);
  fx.Run([&] { fx.M().CpuMemWrite(0xFED1F414, 1, 0x20); });
  EXPECT_NE(fx.Get("cfg:00:19.0+0x00/16"), 0xFFFFu);  // until the reset
  fx.M().PlatformReset(sim::hw::ResetKind::Cold);                          // even a cold one keeps the bit
  EXPECT_EQ(fx.Get("cfg:00:19.0+0x00/16"), 0xFFFFu);
  // Programs the Rcba base again after the reset, bit 0 being its enable, so that the memory read
  // below has a window to go through.
  fx.Set("cfg:00:1f.0+0xf0/32", testsupport::kHubRcba | 1);
  EXPECT_EQ(fx.Get("mem:0xfed1f414/8"), 0x20u);
}

TEST(FlashDescriptorModel, LanRegionComesFromTheBoardBesideTheDescriptor) {
  // One boot's cache-as-RAM sits at its platform address: one fixture at a time.
  {
    HubStepFixture plain;
    EXPECT_EQ(plain.Get("mem:0xfed1f860/32"), 0x00020001u);
  }
  HubStepFixture none(R"({"hub": {"flash_descriptor": {"lan_region": "0x00007fff"}}})");
  EXPECT_EQ(none.Get("mem:0xfed1f860/32"), 0x00007FFFu);
  // Read-only to software.
  none.Run([&] { none.M().CpuMemWrite(0xFED1F860, 4, 0); });
  EXPECT_EQ(none.Get("mem:0xfed1f860/32"), 0x00007FFFu);
}

// A whole board overlay that must be refused, and a piece of text that the error message has to
// contain.
struct BadBoard {
  const char* overlay;
  const char* mentions;
};
class HubBoardErrors : public ::testing::TestWithParam<BadBoard> {};

// Reaching FAIL means that the board was accepted. Only BoardError is caught, so another kind of
// exception also fails the test.
TEST_P(HubBoardErrors, OneLineNamingTheKey) {
  const BadBoard& c = GetParam();
  try {
    testsupport::MakePlatform(c.overlay);
    FAIL() << "accepted";
  } catch (const sim::board::BoardError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(c.mentions), std::string::npos) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos);
  }
}

// Some limits depend on the chip: port 6 is refused for device 0x9C43, which has 6 root ports
// numbered from 0. The last case differs by one letter from "updates_mgmt_table", a key that is
// accepted, so unknown keys are refused rather than ignored. The cases have no names and are
// reported by position.
INSTANTIATE_TEST_SUITE_P(
    Keys, HubBoardErrors,
    ::testing::Values(BadBoard{R"({"hub": {"root_ports": [{"port": 8}]}})", "/hub/root_ports/0/port"},
                      BadBoard{R"({"hub": {"device_id": "0x9C43", "root_ports": [{"port": 6}]}})", "6 root ports"},
                      BadBoard{R"({"hub": {"root_ports": [{"port": 1}, {"port": 1}]}})", "described twice"},
                      BadBoard{R"({"hub": {"root_ports": [{"port": 2, "present": false, "device": {}}]}})", "absent port"},
                      BadBoard{R"({"hub": {"root_ports": [{"port": 2, "speed": 1}]}})", "/hub/root_ports/0/speed"},
                      BadBoard{R"({"hub": {"xhci": {"usb2_connected": [15]}}})", "/hub/xhci/usb2_connected/0"},
                      BadBoard{R"({"hub": {"device_id": "0x9C43", "xhci": {"usb3_connected": [4]}}})", "usb3_connected"},
                      BadBoard{R"({"hub": {"xhci": {"cap_length": 3}}})", "/hub/xhci/cap_length"},
                      BadBoard{R"({"hub": {"ehci": [{}, {}, {}]}})", "/hub/ehci/2"},
                      BadBoard{R"({"hub": {"rcba": {"init": {"0x3000": 1}}}})", "/hub/rcba/init/0x3000"},
                      BadBoard{R"({"hub": {"rcba": {"init": {"0x3414/12": 1}}}})", "width"},
                      BadBoard{R"({"hub": {"flash_descriptor": {"dwords": {"9:1": 1}}}})", "/hub/flash_descriptor/dwords/9:1"},
                      BadBoard{R"({"hub": {"io_apic": {"id": 16}}})", "/hub/io_apic/id"},
                      BadBoard{R"({"producers": {"usb_policy": {"UsbConfig": {"Usb2Port": [{"Enable": 2}]}}}})", "Enable"},
                      BadBoard{R"({"later_phase": {"updates_mgmt_tables": true}})", "/later_phase/updates_mgmt_tables"}));

}  // namespace
