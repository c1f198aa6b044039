// Port routing between xHCI and EHCI: the four states and per-port ownership with the resets,
// warm resets and settle waits in their order, the straps' effect, and the halt and reset of the
// controller. The default board connects USB 2 ports 0, 1 and 4 and USB 3 ports 0 and 2.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/hub_usb/usb_helpers.h"

namespace usbtest {
namespace {

using Events = std::vector<std::string>;

Events Each(const std::string& kind, unsigned from, unsigned count) {
  Events out;
  for (unsigned i = from; i < from + count; ++i) out.push_back(kind + ":" + std::to_string(i));
  return out;
}
Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Events E(std::initializer_list<const char*> items) { return Events(items.begin(), items.end()); }

// Ownership moves: connected USB 2 ports reset, D0 written, change bits of every USB 2 port and
// the extra one cleared, every USB 3 port warm-reset, D8 written, their changes cleared, and the
// controller started and stopped once.
Events Handover(const std::string& d0, const std::string& d8, const Events& resets, unsigned usb2 = 15, unsigned usb3 = 6) {
  return resets + E({}) + Events{"D0=" + d0} + Each("clear2", 0, usb2) + Each("warm3", 0, usb3) + Events{"D8=" + d8} +
         Each("clear3", 0, usb3) + E({"cmd=0x1", "cmd=0x0"});
}
const Events kAllToXhci = E({"D8=0x3f", "D0=0x7fff"});
const Events kConnectedResets = E({"reset2:0", "reset2:1", "reset2:4"});

struct StateCase {
  const char* what;
  std::uint8_t control;  // XhciControl
  bool warmRequest;      // LPC + 0xA2 bit 5
  Events events;
  std::uint32_t d0, d8;  // final routing
};
class RoutingStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(RoutingStates, EventsInOrderAndWhereThePortsEnd) {
  const StateCase& c = GetParam();
  HubStepFixture fx(c.warmRequest ? R"({"init": {"cfg:00:1f.0+0xa2/16": "0x0020"}})" : "{}");
  auto& usb = fx.Policy().usb;
  usb.XhciControl = c.control;
  usb.Usb2PortRoute[1] = 1;
  usb.Usb2PortRoute[4] = 1;
  usb.Usb2PortRoute[13] = 2;  // only 1 means xHCI
  usb.Usb3PortRoute[0] = 1;
  const UsbRun run = RunUsbInit(fx);
  EXPECT_EQ(RoutingEvents(run.trace), c.events);
  EXPECT_EQ(fx.Get(Xhci(0xD0)), c.d0);
  EXPECT_EQ(fx.Get(Xhci(0xD8)), c.d8);
}

INSTANTIATE_TEST_SUITE_P(
    States, RoutingStates,
    ::testing::Values(
        // B2 with mode 3: no switch; the controller is halted already and is reset.
        StateCase{"no_switch", 0x07, false, kAllToXhci + E({"hcrst"}), 0x7FFF, 0x3F},
        StateCase{"no_switch_warm_request", 0x07, true, kAllToXhci + Each("warm3", 0, 6) + E({"hcrst"}), 0x7FFF, 0x3F},
        // B2 with mode 1: xHCI first, routed to it twice.
        StateCase{"xhci_first", 0x05, false, kAllToXhci + kAllToXhci + E({"hcrst"}), 0x7FFF, 0x3F},
        StateCase{"xhci_first_warm_request", 0x05, true, kAllToXhci + Each("warm3", 0, 6) + kAllToXhci + E({"hcrst"}), 0x7FFF, 0x3F},
        // B2 with mode 2, or B2 clear: EHCI first; no halt step.
        StateCase{"ehci_first", 0x06, false, kAllToXhci + Handover("0x0", "0x0", kConnectedResets), 0, 0},
        StateCase{"ehci_first_without_b2", 0x01, false, kAllToXhci + Handover("0x0", "0x0", kConnectedResets), 0, 0},
        // B4 after EHCI first: the ports are EHCI's by then, none shows a connection to reset.
        StateCase{"per_port_after_ehci_first", 0x16, false,
                  kAllToXhci + Handover("0x0", "0x0", kConnectedResets) + Handover("0x12", "0x1", {}), 0x12, 0x01},
        // B4 after no switch: connected ports are reset, and mode 3 halts and resets at the end.
        StateCase{"per_port_after_no_switch", 0x17, false,
                  kAllToXhci + Handover("0x12", "0x1", kConnectedResets) + E({"cmd=0x0", "hcrst"}), 0x12, 0x01}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Routing, NoUsb3PortsSkipsTheStateActions) {
  // One boot's cache-as-RAM sits at its platform address: one fixture at a time.
  {
    HubStepFixture fx(R"({"hub": {"xhci": {"port_count_strap": "0x18"}}})");
    fx.Policy().usb.XhciControl = 0x06;
    const UsbRun run = RunUsbInit(fx);
    EXPECT_EQ(RoutingEvents(run.trace), E({"D8=0x0", "D0=0x7fff"}));
  }
  // With per-port ownership the USB 2 ports still move; the USB 3 group is empty.
  HubStepFixture b4(R"({"hub": {"xhci": {"port_count_strap": "0x18"}}})");
  b4.Policy().usb.XhciControl = 0x16;
  const UsbRun run4 = RunUsbInit(b4);
  EXPECT_EQ(RoutingEvents(run4.trace), E({"D8=0x0", "D0=0x7fff"}) + Handover("0x0", "0x0", kConnectedResets, 15, 0));
}

TEST(Routing, ExtraPortChangesAreClearedOnlyWhenItIsThere) {
  for (const bool extra : {true, false}) {
    SCOPED_TRACE(extra);
    HubStepFixture fx(extra ? "{}" : R"({"hub": {"xhci": {"port_count_strap": "0x20"}}})");
    fx.Policy().usb.XhciControl = 0x06;
    const auto clears = Only(RoutingEvents(RunUsbInit(fx).trace), "clear2");
    EXPECT_EQ(clears, Each("clear2", 0, extra ? 15 : 14));
    // Series 1 with 14 ports: the extra one sits at + 0x560.
    EXPECT_EQ(clears.back() == "clear2:14", extra);
  }
}

TEST(Routing, SeriesTwoPortsAndItsUsb3Registers) {
  HubStepFixture fx(kSeries2, 2);
  fx.Policy().usb.XhciControl = 0x06;
  const UsbRun run = RunUsbInit(fx);
  const Events events = RoutingEvents(run.trace, true);
  EXPECT_EQ(Only(events, "clear2"), Each("clear2", 0, 9));
  EXPECT_EQ(Only(events, "warm3"), Each("warm3", 0, 4));
  EXPECT_FALSE(Accesses(run.trace, Dir::Write, Mem(Usb3Port(0, true), 32)).empty());
}

TEST(Routing, OtherHubTouchesNoPortRegister) {
  HubStepFixture fx(kOtherHub, 3);
  fx.Policy().usb.XhciControl = 0x16;
  const UsbRun run = RunUsbInit(fx);
  for (const auto& e : RoutingEvents(run.trace)) EXPECT_TRUE(e.rfind("D", 0) == 0 || e.rfind("cmd", 0) == 0) << e;
  for (const auto& r : run.trace)
    EXPECT_FALSE(r.space == Space::Mem && r.address >= kHubTempBase + 0x480 && r.address < kHubTempBase + 0x600);
}

std::uint64_t Reads(const std::vector<sim::hw::TraceRecord>& trace, const std::string& loc) {
  std::uint64_t n = 0;
  for (const auto& r : Accesses(trace, Dir::Read, loc)) n += r.repeat;
  return n;
}

TEST(Routing, SettleWaitEndsWithTheResetsOrAfterTenPasses) {
  // Port 13 has nothing connected: read once to look for a connection, once per pass, and once
  // more when its changes are cleared.
  // One boot's cache-as-RAM sits at its platform address: one fixture at a time.
  {
    HubStepFixture quick;
    quick.Policy().usb.XhciControl = 0x06;
    const auto normal = Reads(RunUsbInit(quick).trace, Mem(Usb2Port(13), 32));
    EXPECT_GE(normal, 1u + 2u + 1u);  // a port reset outlasts one pass
    EXPECT_LT(normal, 1u + 10u + 1u);
    EXPECT_TRUE(quick.F().StatusCodes().empty()) << "a wait that ends in time reports nothing";
  }
  HubStepFixture stuck(R"({"hub": {"xhci": {"port_reset_stuck": true}}})");
  stuck.Policy().usb.XhciControl = 0x06;
  const UsbRun run = RunUsbInit(stuck);
  EXPECT_EQ(Reads(run.trace, Mem(Usb2Port(13), 32)), 1u + 10u + 1u);
  // The sequence goes on after the wait ran out, each expiry reported as an error.
  EXPECT_EQ(RoutingEvents(run.trace).back(), "cmd=0x0");
  ASSERT_FALSE(stuck.F().StatusCodes().empty());
  for (const auto& s : stuck.F().StatusCodes()) {
    EXPECT_EQ(s.type, 0x40000002u);
    EXPECT_EQ(s.value, 0x00068106u);
  }
}

TEST(Routing, UsbOffClearsTheLpcBitAndSkipsTheHalt) {
  HubStepFixture fx(R"({"init": {"cfg:00:1f.0+0xac/32": "0x00010000"}})");
  fx.Policy().usb.UsbEnable = 0;
  const UsbRun run = RunUsbInit(fx);
  EXPECT_EQ(fx.Get("cfg:00:1f.0+0xac/32") & (1u << 16), 0u);
  EXPECT_TRUE(Only(RoutingEvents(run.trace), "hcrst").empty());
}

// A controller left running by an earlier user, as the halt step finds it.
void StartController(HubStepFixture& fx) {
  fx.Run([&] {
    fx.M().ConfigWrite(20u << 15 | 0x10, 4, kHubTempBase, sim::hw::Via::Direct);
    fx.M().ConfigWrite(20u << 15 | 0x04, 2, 0x0006, sim::hw::Via::Direct);
    fx.M().CpuMemWrite(kHubTempBase + 0x80, 4, 0x1);
  });
}

TEST(HaltAndReset, RunningControllerIsStoppedWaitedForAndReset) {
  HubStepFixture fx;
  StartController(fx);
  const UsbRun run = RunUsbInit(fx);
  EXPECT_EQ(RoutingEvents(run.trace), kAllToXhci + E({"cmd=0x0", "hcrst"}));
  EXPECT_GT(Reads(run.trace, Mem(kHubTempBase + 0x84, 32)), 2u);
}

TEST(HaltAndReset, ControllerThatNeverHaltsIsNotReset) {
  HubStepFixture fx(R"({"hub": {"xhci": {"halt_stuck": true}}})");
  StartController(fx);
  const UsbRun run = RunUsbInit(fx);
  EXPECT_EQ(RoutingEvents(run.trace), kAllToXhci + E({"cmd=0x0"}));
  // The first look, 200 checks in the wait, the last look.
  EXPECT_EQ(Reads(run.trace, Mem(kHubTempBase + 0x84, 32)), 1u + 200u + 1u);
  // Reported once, as an error.
  const auto& codes = fx.F().StatusCodes();
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].type, 0x40000002u);
  EXPECT_EQ(codes[0].value, 0x00068107u);
}

TEST(HaltAndReset, ControllerEndsHaltedAndResetWithPortsBackToTheirResetValues) {
  HubStepFixture fx;
  fx.Policy().usb.XhciControl = 0x17;
  RunUsbInit(fx);
  // The reset completes after the window is gone; open it again to look.
  fx.Run([&] {
    fx.M().Clock().Advance(2'000'000);
    fx.M().ConfigWrite(20u << 15 | 0x10, 4, kHubTempBase, sim::hw::Via::Direct);
    fx.M().ConfigWrite(20u << 15 | 0x04, 2, 0x0002, sim::hw::Via::Direct);
  });
  EXPECT_EQ(fx.Get(Mem(kHubTempBase + 0x84, 32)) & 1, 1u);
  EXPECT_EQ(fx.Get(Mem(kHubTempBase + 0x80, 32)), 0u);
  EXPECT_EQ(fx.Get(Mem(Usb2Port(0), 32)) & 0x00200012, 0u);  // no reset, change or enable left
}

}  // namespace
}  // namespace usbtest
