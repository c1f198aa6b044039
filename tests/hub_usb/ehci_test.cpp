// EHCI controllers in HubUsbInit: the temporary window of an unassigned controller with its
// reset and bounded wait, an existing window kept, port count and routing flag, the
// over-current map.
#include <gtest/gtest.h>

#include "tests/hub_usb/usb_helpers.h"

namespace usbtest {
namespace {

std::uint64_t ReadCount(const std::vector<sim::hw::TraceRecord>& trace, const std::string& loc) {
  std::uint64_t n = 0;
  for (const auto& r : Accesses(trace, Dir::Read, loc)) n += r.repeat;
  return n;
}

// Registers of an EHCI controller's configuration space written, in order.
std::vector<std::uint32_t> ConfigWrites(const std::vector<sim::hw::TraceRecord>& trace, unsigned device) {
  std::vector<std::uint32_t> out;
  for (const auto& r : trace)
    if (r.space == Space::Cfg && r.dir == Dir::Write && r.Loc().Device() == device && r.Loc().Function() == 0)
      out.push_back(r.Loc().Register());
  return out;
}

TEST(EhciSetup, UnassignedControllerBorrowsTheWindowAndLeavesReset) {
  HubStepFixture fx;
  const UsbRun run = RunUsbInit(fx);
  const auto& t = run.trace;
  // Controller 0: window, decode, reset, the port count inside the access bracket, then the
  // wait, the routing flag, decode off and the base cleared.
  const auto bar = testsupport::FirstIndex(t, Dir::Write, "cfg:00:1d.0+0x10/32");
  const auto decode = testsupport::FirstIndex(t, Dir::Write, "cfg:00:1d.0+0x04/16");
  const auto reset = testsupport::FirstIndex(t, Dir::Write, "mem:0xfeff0020/16");
  const auto open = testsupport::FirstIndex(t, Dir::Write, "cfg:00:1d.0+0x80/16");
  const auto ports = testsupport::FirstIndex(t, Dir::Write, "mem:0xfeff0004/32");
  const auto close = testsupport::FirstIndex(t, Dir::Write, "cfg:00:1d.0+0x80/16", open + 1);
  const auto flag = testsupport::FirstIndex(t, Dir::Write, "mem:0xfeff0060/32");
  const auto off = testsupport::FirstIndex(t, Dir::Write, "cfg:00:1d.0+0x04/16", decode + 1);
  const auto barOff = testsupport::FirstIndex(t, Dir::Write, "cfg:00:1d.0+0x10/32", bar + 1);
  const std::vector<std::size_t> order = {bar, decode, reset, open, ports, close, flag, off, barOff};
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]) << "step " << i;
  EXPECT_EQ(t[bar].value, kHubTempBase);
  EXPECT_EQ(t[decode].value & 6, 6u);
  EXPECT_EQ(t[flag].value, 1u);
  EXPECT_EQ(t[barOff].value, 0u);
  // Companion field cleared, two ports, the rest of the parameters kept.
  const auto params = Accesses(t, Dir::Write, "mem:0xfeff0004/32");
  EXPECT_EQ(params.at(1).value, 0x00100002u);
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x10/32"), 0u);
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x04/16") & 6, 0u);
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x78/32"), 0x00000007u);
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x7c/32"), 0x00004080u);
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x8c/32"), 0x00020400u);
}

TEST(EhciSetup, RedirectReportsThreePortsOnItsController) {
  HubStepFixture fx;
  fx.Policy().usb.Ehci1Redirect = 1;
  const UsbRun run = RunUsbInit(fx);
  // Controller 0 first, controller 1 (no redirect of its own) second, both through the window
  // (the xHCI controller writes the same address of its window later).
  const auto params = Accesses(run.trace, Dir::Write, "mem:0xfeff0004/32");
  ASSERT_EQ(params.size(), 5u);
  EXPECT_EQ(params[1].value & 0xF, 3u);
  EXPECT_EQ(params[3].value & 0xF, 2u);
}

TEST(EhciSetup, ExistingWindowIsKeptWithItsCommand) {
  HubStepFixture fx;
  fx.Set("cfg:00:1d.0+0x10/32", 0xFE500000);
  fx.Set("cfg:00:1d.0+0x04/16", 0x0002);
  const UsbRun run = RunUsbInit(fx);
  EXPECT_TRUE(Accesses(run.trace, Dir::Write, "mem:0xfe500020/16").empty()) << "no reset of a controller in use";
  EXPECT_TRUE(Accesses(run.trace, Dir::Write, "mem:0xfe500060/32").empty());
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x10/32"), 0xFE500000u);
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x04/16"), 0x0002u);
  EXPECT_EQ(fx.Get("mem:0xfe500004/32") & 0xF00F, 0x0002u);
  // Its window is not the temporary one: controller 1 alone used that.
  EXPECT_EQ(Accesses(run.trace, Dir::Write, "mem:0xfeff0020/16").size(), 1u);
}

TEST(EhciSetup, BaseWithoutDecodeIsStillTheControllersOwn) {
  HubStepFixture fx;
  fx.Set("cfg:00:1d.0+0x10/32", 0xFE500000);
  const UsbRun run = RunUsbInit(fx);
  EXPECT_TRUE(Accesses(run.trace, Dir::Write, "mem:0xfe500020/16").empty());
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x04/16"), 0x0000u);  // decoding only for the set-up
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x10/32"), 0xFE500000u);
}

TEST(EhciSetup, DisabledControllerIsOnlyClearedAndXhciBitFourClearsItsRouting) {
  HubStepFixture fx;
  fx.Policy().usb.EhciEnable[0] = 0;
  fx.Policy().usb.XhciControl |= kXhciControlBit4;
  const UsbRun run = RunUsbInit(fx);
  const std::vector<std::uint32_t> expected = {0x10, 0x04};
  EXPECT_EQ(ConfigWrites(run.trace, 0x1d), expected);
  EXPECT_EQ(fx.Get("cfg:00:1a.0+0x78/32"), 0x00000004u);  // bits 1:0 cleared, bit 2 set
}

// A controller the policy enables but that reads all ones (hidden by an earlier function disable,
// or absent) has no window to program: its BAR would read 0xFFFFFFFF, and read-modify-writes of
// "its" capability fields would land at 0xFFFFFFF4, the top of the flash range.
TEST(EhciSetup, EnabledControllerThatReadsAllOnesIsLeftAlone) {
  struct Case {
    const char* name;
    const char* fault;  // board fault that makes controller 0 read all ones, or none
    bool hideByFunctionDisable;
  };
  const Case cases[] = {
      {"hidden by the function disable", nullptr, true},
      {"identifiers read all ones", R"({"faults": [{"loc": "cfg:00:1d.0+0x00/32"}]})", false},
      {"base register reads all ones", R"({"faults": [{"loc": "cfg:00:1d.0+0x10/32"}]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HubStepFixture fx(c.fault != nullptr ? c.fault : "{}");
    if (c.hideByFunctionDisable) fx.Set("mem:0xfed1f418/32", 1u << 15);  // Rcba + 0x3418, EHCI 0
    ASSERT_EQ(fx.Policy().usb.EhciEnable[0] & 1, 1);
    const UsbRun run = RunUsbInit(fx);
    for (const auto& r : run.trace)
      EXPECT_FALSE(r.space == Space::Mem && r.address >= 0xFFFFFF00u) << "access at the top of flash: " << sim::hw::FormatLocation(r.Loc());
    // Nothing of the set-up reaches the controller; the other controller is set up as usual.
    for (unsigned reg : {0x04u, 0x10u, 0x78u, 0x7Cu, 0x80u, 0x8Cu})
      EXPECT_TRUE(Accesses(run.trace, Dir::Write, Cfg(0x1d, 0, reg, reg == 0x04 || reg == 0x80 ? 16 : 32)).empty())
          << std::hex << reg;
    EXPECT_EQ(fx.Get("cfg:00:1a.0+0x8c/32"), 0x00020400u);
  }
}

TEST(EhciSetup, ResetThatNeverCompletesIsWaitedForBoundedly) {
  HubStepFixture fx(R"({"hub": {"ehci": [{"reset_stuck": true}]}})");
  const UsbRun run = RunUsbInit(fx);
  // 200 checks while the bit stays set; the routing flag of controller 0 is not written.
  EXPECT_GE(ReadCount(run.trace, "mem:0xfeff0020/32"), 200u);
  const auto flags = Accesses(run.trace, Dir::Write, "mem:0xfeff0060/32");
  ASSERT_EQ(flags.size(), 1u);  // controller 1's, after its window was set up
  EXPECT_GT(testsupport::FirstIndex(run.trace, Dir::Write, "mem:0xfeff0060/32"),
            testsupport::FirstIndex(run.trace, Dir::Write, "cfg:00:1a.0+0x10/32"));
  EXPECT_FALSE(ConfigWrites(run.trace, 0x1a).empty()) << "set-up went on with the next controller";
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x10/32"), 0u);
}

TEST(EhciSetup, WithUsbOffTheResetIsNotWaitedFor) {
  HubStepFixture fx;
  fx.Policy().usb.UsbEnable = 0;
  const UsbRun run = RunUsbInit(fx);
  EXPECT_EQ(ReadCount(run.trace, "mem:0xfeff0020/32"), 0u);
  EXPECT_TRUE(Accesses(run.trace, Dir::Write, "mem:0xfeff0060/32").empty());
}

struct OcCase {
  const char* what;
  unsigned port;
  std::uint32_t pin;
  std::uint32_t map0, map1;  // bits this port adds
};
class EhciOverCurrent : public ::testing::TestWithParam<OcCase> {};

TEST_P(EhciOverCurrent, PinAndPortGiveOneBitOrNone) {
  const OcCase& c = GetParam();
  HubStepFixture fx;
  for (auto& pin : fx.Policy().usb.Usb2OcPin) pin = kHubUsbNoOcPin;
  fx.Policy().usb.Usb2OcPin[c.port] = c.pin;
  RunUsbInit(fx);
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x74/32"), c.map0);
  EXPECT_EQ(fx.Get("cfg:00:1a.0+0x74/32"), c.map1);
}

INSTANTIATE_TEST_SUITE_P(Pins, EhciOverCurrent,
                         ::testing::Values(OcCase{"port0_pin0", 0, 0, 0x1, 0}, OcCase{"port2_pin1", 2, 1, 1u << 10, 0},
                                           OcCase{"port7_pin3", 7, 3, 1u << 31, 0},
                                           OcCase{"port9_pin5", 9, 5, 0, 1u << 9},
                                           OcCase{"port9_pin2_ignored", 9, 2, 0, 0},
                                           OcCase{"port3_pin4_ignored", 3, 4, 0, 0},
                                           OcCase{"pin9_out_of_range", 1, 9, 0, 0},
                                           OcCase{"pin_all_ones", 12, 0xFFFFFFFF, 0, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(EhciOverCurrentMaps, BoardPinsAndAControllerThatIsOff) {
  HubStepFixture fx;
  fx.Policy().usb.EhciEnable[1] = 0;
  const UsbRun run = RunUsbInit(fx);
  // Ports 0 and 1 on pin 0, port 2 on pin 1, port 5 on pin 2, ports 6 and 7 on pin 3.
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x74/32"), 0xC0200403u);
  EXPECT_TRUE(Accesses(run.trace, Dir::Write, "cfg:00:1a.0+0x74/32").empty());
}

TEST(EhciSeries2, OneControllerOnly) {
  HubStepFixture fx(kSeries2, 2);
  fx.Policy().usb.EhciEnable[1] = 1;  // even if a record said so
  const UsbRun run = RunUsbInit(fx);
  EXPECT_TRUE(ConfigWrites(run.trace, 0x1a).empty());
  EXPECT_EQ(run.functionDisable & 0x2000, 0u);
  EXPECT_EQ(Accesses(run.trace, Dir::Write, "mem:0xfeff0060/32").size(), 1u);
}

TEST(EhciModel, PortCountIsReadOnlyOutsideTheAccessBracket) {
  HubStepFixture fx;
  fx.Run([&] {
    fx.M().ConfigWrite(29u << 15 | 0x10, 4, 0xFE500000, sim::hw::Via::Direct);
    fx.M().ConfigWrite(29u << 15 | 0x04, 2, 0x0002, sim::hw::Via::Direct);
    fx.M().CpuMemWrite(0xFE500004, 4, 0x00000003);
  });
  EXPECT_EQ(fx.Get("mem:0xfe500004/32"), 0x00101008u);
  fx.Run([&] {
    fx.M().ConfigWrite(29u << 15 | 0x80, 2, 0x0001, sim::hw::Via::Direct);
    fx.M().CpuMemWrite(0xFE500004, 4, 0x00000003);
  });
  EXPECT_EQ(fx.Get("mem:0xfe500004/32"), 0x00000003u);
}

}  // namespace
}  // namespace usbtest
