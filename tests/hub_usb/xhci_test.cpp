// The xHCI controller in HubUsbInit: nothing at all in mode 0, its window, the controller
// registers per series and stepping class, port counts from the straps, the over-current map and
// the per-port disables by record revision.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/hub_usb/usb_helpers.h"

namespace usbtest {
namespace {

// Runs HubUsbInit on a simulated hub per case and compares what it wrote to the xHCI controller
// with fixed values. The controller's memory registers are checked through the trace, because the
// window is closed again by the end of the run; its configuration registers are read back
// afterwards with Get. TouchesXhci picks out the controller's accesses in both spaces, reads
// included, and WritesTo narrows the trace to one register of the window. The parameter structs
// pair a hub overlay with its series, and the two must describe the same hub.
bool TouchesXhci(const sim::hw::TraceRecord& r) {
  if (r.space == Space::Cfg) return r.Loc().Device() == 0x14;
  // Above the EHCI window's 1 KiB, which shares the temporary base.
  return r.space == Space::Mem && r.address >= kHubTempBase + 0x400 && r.address < kHubTempBase + 0x10000;
}

TEST(XhciSteps, ModeZeroWritesNothingAndDisablesTheController) {
  HubStepFixture fx;
  fx.Policy().usb.XhciControl = kXhciControlBit2 | kXhciControlBit4;  // mode 0 whatever else is set
  // Per-port control is on so that the xHCI disable registers would be written if mode 0 did not
  // skip the whole controller.
  fx.Policy().usb.PerPortControl = 1;
  const UsbRun run = RunUsbInit(fx);
  for (const auto& r : run.trace) EXPECT_FALSE(TouchesXhci(r)) << std::hex << r.address;
  // The word started at 0, so equality also shows that no EHCI bit was added.
  EXPECT_EQ(run.functionDisable, 1u << 27);
}

TEST(XhciSteps, WindowOpensFirstAndClosesLast) {
  HubStepFixture fx;
  const UsbRun run = RunUsbInit(fx);
  std::vector<std::size_t> xhci;
  // Window writes are collected along with configuration writes, so a register written before the
  // base is set would take index 0 and fail the checks below.
  for (std::size_t i = 0; i < run.trace.size(); ++i)
    if (TouchesXhci(run.trace[i]) && run.trace[i].dir == Dir::Write) xhci.push_back(i);
  // Two writes to open and two to close are the least possible, and size() - 2 below must not
  // wrap.
  ASSERT_GE(xhci.size(), 4u);
  EXPECT_EQ(run.trace[xhci[0]].Loc(), testsupport::Loc(Xhci(0x10)));
  EXPECT_EQ(run.trace[xhci[0]].value, kHubTempBase);
  EXPECT_EQ(run.trace[xhci[1]].Loc(), testsupport::Loc(Xhci(0x04, 16)));
  // Bits 1 and 2 of the PCI command register are memory decode and bus mastering. The base has to
  // be in place before they go on.
  EXPECT_EQ(run.trace[xhci[1]].value & 6, 6u);
  EXPECT_EQ(run.trace[xhci[xhci.size() - 2]].Loc(), testsupport::Loc(Xhci(0x04, 16)));
  // Both bits go off before the base is cleared; otherwise the window would decode at address 0
  // for a moment.
  EXPECT_EQ(run.trace[xhci[xhci.size() - 2]].value & 6, 0u);
  EXPECT_EQ(run.trace[xhci.back()].Loc(), testsupport::Loc(Xhci(0x10)));
  EXPECT_EQ(run.trace.at(xhci.back()).value, 0u);
  EXPECT_EQ(fx.Get(Xhci(0x44, 16)) & 0xC401, 0xC401u);
  EXPECT_EQ(fx.Get(Xhci(0x46, 8)), 0x0Fu);
}

// Values come in the order written, and the result is empty when the register was not written, so
// comparing with a one-element vector checks both value and count.
std::vector<std::uint64_t> WritesTo(const UsbRun& run, std::uint32_t offset) {
  return testsupport::ValuesOf(Accesses(run.trace, Dir::Write, Mem(kHubTempBase + offset, 32)));
}

struct ControllerCase {
  const char* what;
  const char* overlay;
  std::uint8_t series;
  std::uint64_t reg8140;     // 0: not written
  std::uint64_t reg8058Bits;  // bits set by the write, 0: not written
  std::uint64_t reg8188Bits;  // 0: not written
};
class XhciController : public ::testing::TestWithParam<ControllerCase> {};

TEST_P(XhciController, RowsOfTheSeriesAndClass) {
  const ControllerCase& c = GetParam();
  HubStepFixture fx(c.overlay, c.series);
  const UsbRun run = RunUsbInit(fx);
  const auto w8140 = WritesTo(run, 0x8140);
  // Compares the whole list: a zero in the row demands no write at all, any other value demands
  // exactly one.
  EXPECT_EQ(w8140, c.reg8140 ? std::vector<std::uint64_t>{c.reg8140} : std::vector<std::uint64_t>{});
  const auto w8058 = WritesTo(run, 0x8058);
  if (c.reg8058Bits) {
    ASSERT_EQ(w8058.size(), 1u);
    // The mask covers bits 20 and 16, so the expected value also says which must be clear:
    // 0x00010000 on series 2 means bit 20 off.
    EXPECT_EQ(w8058[0] & 0x00110000, c.reg8058Bits);
  } else {
    EXPECT_TRUE(w8058.empty());
  }
  const auto w8188 = WritesTo(run, 0x8188);
  if (c.reg8188Bits) {
    ASSERT_EQ(w8188.size(), 1u);
    // Works the same way for bits 26 and 24: series 1 must leave bit 26 clear, series 2 sets both.
    EXPECT_EQ(w8188[0] & 0x05000000, c.reg8188Bits);
  } else {
    EXPECT_TRUE(w8188.empty());
  }
  // The same fixed row on every series.
  EXPECT_EQ(WritesTo(run, 0x000C).at(0) & 0xFFFF00FF, 0x0200000Au);
}

// The first two rows differ only in the revision id, which alone decides whether + 0x8188 is
// written on series 1.
INSTANTIATE_TEST_SUITE_P(
    Series, XhciController,
    ::testing::Values(ControllerCase{"series1_class3", "{}", 1, 0xFF03C132, 0x00110000, 0x01000000},
                      ControllerCase{"series1_class0", R"({"hub": {"revision_id": "0x02"}})", 1, 0xFF03C132, 0x00110000, 0},
                      ControllerCase{"series2_class4", kSeries2, 2, 0xFF00F03C, 0x00010000, 0x05000000},
                      ControllerCase{"other_hub", kOtherHub, 3, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// Step 9 of the controller settings: four plain writes on series 2 only, and the bits 1:0 of + 0x8164.
TEST(XhciController, SeriesTwoTailValues) {
  {  // one platform at a time: the Foundation lives at the board's cache-as-RAM address
    HubStepFixture fx(kSeries2, 2);
    const UsbRun run = RunUsbInit(fx);
    EXPECT_EQ(WritesTo(run, 0x8174), std::vector<std::uint64_t>{0x01400C0A});
    EXPECT_EQ(WritesTo(run, 0x817C), std::vector<std::uint64_t>{0x033200A3});
    EXPECT_EQ(WritesTo(run, 0x8180), std::vector<std::uint64_t>{0x00CB0028});
    EXPECT_EQ(WritesTo(run, 0x8184), std::vector<std::uint64_t>{0x0064001E});
    ASSERT_EQ(WritesTo(run, 0x8164).size(), 1u);
    EXPECT_EQ(WritesTo(run, 0x8164)[0] & 0x3, 0x3u);
  }
  HubStepFixture series1;
  const UsbRun other = RunUsbInit(series1);
  // Checks on series 1 that the five offsets used above stay unwritten.
  for (std::uint32_t offset : {0x8164u, 0x8174u, 0x817Cu, 0x8180u, 0x8184u})
    EXPECT_TRUE(WritesTo(other, offset).empty()) << std::hex << offset;
}

struct CountCase {
  const char* what;
  const char* overlay;
  std::uint8_t series;
  std::uint32_t strap;
  std::uint32_t usb2Mask, usb3Mask;
  std::uint32_t portTotal;  // series 1: bits 31:24 of + 0x04; 0: not written
};
class PortCounts : public ::testing::TestWithParam<CountCase> {};

// Indexing creates the "hub" and "xhci" objects when the overlay is "{}", and otherwise keeps what
// is there, such as the device id.
std::string WithStrap(const char* overlay, std::uint32_t strap) {
  auto j = nlohmann::ordered_json::parse(overlay);
  j["hub"]["xhci"]["port_count_strap"] = strap;
  return j.dump();
}

TEST_P(PortCounts, FromTheStraps) {
  const CountCase& c = GetParam();
  HubStepFixture fx(WithStrap(c.overlay, c.strap), c.series);
  fx.Policy().usb.XhciControl = 0x07;
  const UsbRun run = RunUsbInit(fx);
  EXPECT_EQ(fx.Get(Xhci(0xD4)), c.usb2Mask);
  EXPECT_EQ(fx.Get(Xhci(0xDC)), c.usb3Mask);
  // No-switch: everything routable ends on xHCI.
  EXPECT_EQ(fx.Get(Xhci(0xD0)), c.usb2Mask);
  EXPECT_EQ(fx.Get(Xhci(0xD8)), c.usb3Mask);
  const auto total = WritesTo(run, 0x04);
  // The last write counts, as the register may be written more than once. Rows with 0 check
  // nothing here.
  if (c.portTotal) EXPECT_EQ(total.back() >> 24, c.portTotal);
}

// The series 1 totals are 15 plus the number of USB 3 ports: 15 + 6 = 0x15, 15 + 4 = 0x13, 15 + 0
// = 0x0F. Fewer USB 2 ports do not lower them, as the 0x40FF row shows. Strap bit 5 removes the
// highest USB 2 bit: bit 14 on series 1, bit 8 on series 2.
INSTANTIATE_TEST_SUITE_P(
    Straps, PortCounts,
    ::testing::Values(CountCase{"s1_all", "{}", 1, 0x00, 0x7FFF, 0x3F, 0x15},
                      CountCase{"s1_usb2_12", "{}", 1, 0x02, 0x7FFF, 0x3F, 0x15},
                      CountCase{"s1_usb2_10", "{}", 1, 0x04, 0x4FFF, 0x3F, 0x15},
                      CountCase{"s1_usb2_8", "{}", 1, 0x06, 0x40FF, 0x3F, 0x15},
                      CountCase{"s1_usb3_4", "{}", 1, 0x08, 0x7FFF, 0x0F, 0x13},
                      CountCase{"s1_usb3_2", "{}", 1, 0x10, 0x7FFF, 0x03, 0x11},
                      CountCase{"s1_no_usb3", "{}", 1, 0x18, 0x7FFF, 0x00, 0x0F},
                      CountCase{"s1_no_extra", "{}", 1, 0x20, 0x3FFF, 0x3F, 0x15},
                      CountCase{"s2_all", kSeries2, 2, 0x00, 0x1FF, 0x0F, 0},
                      CountCase{"s2_no_extra", kSeries2, 2, 0x20, 0x0FF, 0x0F, 0},
                      CountCase{"other", kOtherHub, 3, 0x00, 0x000, 0x00, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(XhciOverCurrent, MapsForBothPortKinds) {
  HubStepFixture fx;
  auto& usb = fx.Policy().usb;
  // Clears the fixture's own pin choices first, since the maps are compared as whole values.
  for (auto& pin : usb.Usb2OcPin) pin = kHubUsbNoOcPin;
  for (auto& pin : usb.Usb3OcPin) pin = kHubUsbNoOcPin;
  usb.Usb2OcPin[1] = 2;   // U2A bit 17
  // Each pin has a byte and each port a bit in it. The low map gives 2 * 8 + 1 = 17 for port 1;
  // the high map counts from pin 4 and port 8, so (7 - 4) * 8 + (10 - 8) = 26.
  usb.Usb2OcPin[10] = 7;  // U2B bit 26
  usb.Usb2OcPin[11] = 1;  // ignored: a high port needs a high pin
  // USB 3 ports may use either half: pin 5 is the high map's second byte, (5 - 4) * 8 + 2 = 10.
  usb.Usb3OcPin[2] = 5;   // U3B bit 10
  usb.Usb3OcPin[3] = 1;   // U3A bit 11
  usb.Usb3OcPin[4] = 12;  // out of range
  RunUsbInit(fx);
  EXPECT_EQ(fx.Get(Xhci(0xC0)), 1u << 17);
  EXPECT_EQ(fx.Get(Xhci(0xC4)), 1u << 26);
  EXPECT_EQ(fx.Get(Xhci(0xC8)), 1u << 11);
  EXPECT_EQ(fx.Get(Xhci(0xCC)), 1u << 10);
}

TEST(XhciOverCurrent, SeriesTwoHasNoHighMaps) {
  HubStepFixture fx(kSeries2, 2);
  const UsbRun run = RunUsbInit(fx);
  EXPECT_TRUE(Accesses(run.trace, Dir::Write, Xhci(0xC4)).empty());
  EXPECT_TRUE(Accesses(run.trace, Dir::Write, Xhci(0xCC)).empty());
  // Pin 0 gives bits 0 and 1, 0x003; pin 1 gives bits 8 + 2 and 8 + 3, 0xC00.
  EXPECT_EQ(fx.Get(Xhci(0xC8)), 0x00000C03u);  // USB 3 ports 0, 1 on pin 0, 2, 3 on pin 1
}

struct DisableCase {
  const char* what;
  const char* overlay;
  std::uint8_t series;
  std::uint8_t revision;
  std::uint32_t usb2, usb3;
};
class XhciPortDisables : public ::testing::TestWithParam<DisableCase> {};

TEST_P(XhciPortDisables, ByPortBitAndRecordRevision) {
  const DisableCase& c = GetParam();
  HubStepFixture fx(c.overlay, c.series);
  auto& usb = fx.Policy().usb;
  usb.PerPortControl = 1;
  usb.Usb2Port[4].Enable = 0;
  usb.Usb2Port[1].Enable = 0;
  usb.Usb3PortEnable[2] = 1;
  // Bit 0 is clear, so port 3 must be disabled although the byte is not zero.
  usb.Usb3PortEnable[3] = 0xFE;  // only bit 0 counts
  RunUsbInit(fx, c.revision);
  EXPECT_EQ(fx.Get(Xhci(0xE4)), c.usb2);
  EXPECT_EQ(fx.Get(Xhci(0xE8)), c.usb3);
}

// USB 2 port 4 has disable bit 8 on series 1 but bit 4 on series 2, while port 1 is bit 1 on both.
// At revision 4 only USB 3 port 2 is enabled, which leaves 0x3B of six ports or 0x0B of four.
INSTANTIATE_TEST_SUITE_P(
    Revisions, XhciPortDisables,
    // Revision 2: USB 3 port k follows USB 2 port k; revision 3 and later: its own byte.
    ::testing::Values(DisableCase{"series1_rev2", "{}", 1, 2, 1u << 1 | 1u << 8, 1u << 1 | 1u << 4},
                      DisableCase{"series1_rev4", "{}", 1, 4, 1u << 1 | 1u << 8, 0x3Fu & ~(1u << 2)},
                      DisableCase{"series2_rev4", kSeries2, 2, 4, 1u << 1 | 1u << 4, 0x0Fu & ~(1u << 2)}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace usbtest
