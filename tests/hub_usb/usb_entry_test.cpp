// The common USB entry and HubUsbInit's own steps: the function-disable word, InitUsb through the
// USB policy, the USB 2 sideband settings and tuning, the per-port disable bracket, redirect.
#include <gtest/gtest.h>

#include "tests/hub_usb/usb_helpers.h"

namespace usbtest {
namespace {

// Runs the USB steps on a simulated hub and judges them from two sides: the recorded trace gives
// order and number of accesses, the registers read afterwards give the values left behind. Tests
// on HubStepFixture edit the policy record or preset registers first, then run the code, since the
// run reads both. The two InitUsb tests boot a whole hub from a JSON overlay instead and look at
// the reported status. SidebandWrites serves the sideband tests by folding port and offset into
// one word, so port 0xE5 with offset 0x4100 becomes 0xE5004100.
std::vector<std::pair<std::uint32_t, std::uint32_t>> SidebandWrites(const std::vector<sim::hw::TraceRecord>& trace,
                                                                    unsigned port) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& r : trace)
    if (r.space == Space::Sideband && r.dir == Dir::Write && (r.address >> 16) == port)
      out.push_back({std::uint32_t(port << 24 | (r.address & 0xFFFF)), std::uint32_t(r.value)});
  return out;
}

TEST(CommonUsbEntry, NullRecordIsRefusedWithoutTouchingTheRegister) {
  HubStepFixture fx;
  // Starts as success, so a status that is left unassigned fails the check below.
  EFI_STATUS status = 0;
  const auto trace = fx.Run([&] { status = hub_init::UsbCommonEntry(nullptr, kHubTempBase, kHubTempBase, 4); });
  EXPECT_EQ(status, EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Accesses(trace, Dir::Read, "mem:0xfed1f418/32").empty());
  EXPECT_TRUE(Accesses(trace, Dir::Write, "mem:0xfed1f418/32").empty());
}

TEST(CommonUsbEntry, WordIsReadFirstAndWrittenBackLastAndOnce) {
  HubStepFixture fx;
  // Bits 25 and 0 are set beforehand to show that they survive: 0x02000001 with bit 13 added for
  // controller 1 gives 0x02002001.
  fx.Set("mem:0xfed1f418/32", 0x02000001);
  fx.Policy().usb.EhciEnable[1] = 0;
  EFI_STATUS status = 1;
  const auto trace = fx.Run([&] { status = hub_init::UsbCommonEntry(&fx.Policy().usb, kHubTempBase, kHubTempBase, 4); });
  EXPECT_EQ(status, EFI_SUCCESS);
  const auto writes = Accesses(trace, Dir::Write, "mem:0xfed1f418/32");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0x02002001u);  // controller 1 off, the rest as it was
  // Nothing of the USB work comes after the write-back but its read-back.
  std::size_t last = 0, writeBack = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const auto& r = trace[i];
    // A write to I/O port 0xCF8 only selects a PCI configuration address, and even a configuration
    // read needs one. Counting it would make a harmless later read look like USB work after the
    // write-back.
    if (r.dir == Dir::Write && !(r.space == Space::Io && r.address == 0xCF8)) last = i;
    if (r.dir == Dir::Write && r.Loc() == testsupport::Loc("mem:0xfed1f418/32")) writeBack = i;
  }
  EXPECT_EQ(last, writeBack);
  // The search starts at the write itself, which is no read, so the result must be the very next
  // record.
  EXPECT_EQ(testsupport::FirstIndex(trace, Dir::Read, "mem:0xfed1f418/32", writeBack), writeBack + 1);
  EXPECT_LT(testsupport::FirstIndex(trace, Dir::Read, "mem:0xfed1f418/32"),
            testsupport::FirstIndex(trace, Dir::Write, "cfg:00:1d.0+0x10/32"));
  // The EHCI controller 1 is gone from the bus now.
  EXPECT_EQ(fx.Get("cfg:00:1a.0+0x00/16"), 0xFFFFu);
}

// The overlay and series choose the hub, the next three fields go into the policy, and bits is
// what the run must add to the starting word. The unnamed namespace keeps this type apart from the
// one of the same name in the xHCI tests.
struct DisableCase {
  const char* what;
  const char* overlay;
  std::uint8_t series;
  std::uint8_t ehci0, ehci1, xhciMode;
  std::uint32_t bits;
};
class FunctionDisables : public ::testing::TestWithParam<DisableCase> {};

TEST_P(FunctionDisables, BitsOfTheControllersThatStayOff) {
  const DisableCase& c = GetParam();
  HubStepFixture fx(c.overlay, c.series);
  auto& usb = fx.Policy().usb;
  usb.EhciEnable[0] = c.ehci0;
  usb.EhciEnable[1] = c.ehci1;
  // Replaces the mode bits alone and leaves the other control bits at the fixture's values.
  usb.XhciControl = static_cast<std::uint8_t>((usb.XhciControl & ~kXhciModeMask) | c.xhciMode);
  // A starting word that is not zero shows that bits are added, not assigned: with EHCI 0 off,
  // 0x100 becomes 0x8100.
  const UsbRun run = RunUsbInit(fx, 4, 0x00000100);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.functionDisable, 0x00000100u | c.bits);
}

// Series 2 rows switch EHCI 1 off and still expect no 0x2000, so that bit belongs to series 1
// here. Mode 2 in the last row shows that a mode other than 3 also keeps the xHCI bit clear.
INSTANTIATE_TEST_SUITE_P(
    Controllers, FunctionDisables,
    ::testing::Values(DisableCase{"all_on", "{}", 1, 1, 1, 3, 0}, DisableCase{"ehci0_off", "{}", 1, 0, 1, 3, 0x8000},
                      DisableCase{"ehci1_off", "{}", 1, 1, 0, 3, 0x2000},
                      DisableCase{"xhci_unused", "{}", 1, 1, 1, 0, 0x08000000},
                      DisableCase{"series2_never_ehci1", kSeries2, 2, 1, 0, 3, 0},
                      DisableCase{"series2_ehci0_off", kSeries2, 2, 0, 0, 2, 0x8000}),
    [](const auto& info) { return std::string(info.param.what); });

// The two windows have different bases here, while the fixture tests pass one base for both. Only
// so can the trace tell whether each controller was reached through its own argument.
TEST(InitUsb, RunsThroughTheUsbPolicyWithItsOwnWindows) {
  const std::string overlay = R"({"producers": {"usb_policy": {"present": true, "call_init_usb": true,
      "ehci_temp_base": "0xFE500000", "xhci_temp_base": "0xFE600000",
      "UsbConfig": {"UsbEnable": 1, "EhciEnable": [1, 0], "XhciControl": "0x07",
                    "Usb2Port": [{"Enable": 1, "TuneA": 1, "TuneB": 1}]}}}})";
  const auto boot = testsupport::BootHub({.overlay = overlay, .usbOn = false});
  const auto& b = boot.Outcome();
  ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
  ASSERT_EQ(b.producers["init_usb_calls"].size(), 1u);
  EXPECT_EQ(b.producers["init_usb_calls"][0]["status"], "0x00000000");
  const auto later = testsupport::MadeBy(b, "usb-policy");
  EXPECT_FALSE(Accesses(later, Dir::Write, "mem:0xfe500020/16").empty());  // EHCI 0 reset in its window
  EXPECT_FALSE(Accesses(later, Dir::Write, "mem:0xfe60000c/32").empty());  // xHCI settings in its window
  EXPECT_EQ(Accesses(later, Dir::Write, "mem:0xfed1f418/32").size(), 1u);
  // The policy notification itself ran no USB (the hub policy's USB record is off).
  EXPECT_TRUE(Accesses(testsupport::MadeBy(b, "HubBringup"), Dir::Write, "mem:0xfed1f418/32").empty());
}

// The producer reports the status as text. EFI_INVALID_PARAMETER is error code 2 with the top bit
// set, which is 0x80000002 in a 32-bit status.
TEST(InitUsb, NullRecordInThePolicyIsInvalidParameter) {
  const auto boot = testsupport::BootHub(
      {.overlay = R"({"producers": {"usb_policy": {"present": true, "call_init_usb": true, "config_null": true}}})"});
  ASSERT_EQ(boot.Outcome().producers["init_usb_calls"].size(), 1u);
  EXPECT_EQ(boot.Outcome().producers["init_usb_calls"][0]["status"], "0x80000002");
}

TEST(Usb2Sideband, SettingsAfterTheControllersThenTuningPortByPort) {
  HubStepFixture fx;
  fx.Policy().usb.Usb2Port[0].TuneA = 5;
  fx.Policy().usb.Usb2Port[0].TuneB = 7;
  fx.Policy().usb.Usb2Port[1].TuneA = 9;  // three bits only
  fx.Policy().usb.Usb2Port[1].TuneB = 0;
  // All ones in port 0's tuning register make every kept bit visible. Clearing bits 14:8 leaves
  // 0xFFFF80FF, and the new field 0x3D00 brings it to 0xFFFFBDFF.
  fx.Set("sb:0xe5:0x4100", 0xFFFFFFFF);
  const UsbRun run = RunUsbInit(fx);
  const auto writes = SidebandWrites(run.trace, 0xE5);
  // One single write, a pass over 14 ports, another single write and a second pass make 30. The
  // size is asserted first because the checks below index up to 29.
  ASSERT_EQ(writes.size(), 1u + 14u + 1u + 14u);
  EXPECT_EQ(writes[0].first, 0xE5007F04u);
  EXPECT_EQ(writes[0].second, 0x00004481u);
  for (unsigned i = 0; i < 14; ++i) EXPECT_EQ(writes[1 + i].first, 0xE500410Fu + 0x100 * i);
  EXPECT_EQ(writes[15].first, 0xE5007F14u);
  for (unsigned i = 0; i < 14; ++i) EXPECT_EQ(writes[16 + i].first, 0xE5004100u + 0x100 * i);
  EXPECT_EQ(writes[16].second, 0xFFFFBDFFu);  // field 14:8 = 7 << 11 | 5 << 8, the rest kept
  // TuneA 9 is binary 1001 and keeps only its low three bits, 1; with TuneB 0 the field is 0x0100.
  // The other bits are masked off because this register was not preset.
  EXPECT_EQ(writes[17].second & 0x7F00, 0x0100u);
}

TEST(Usb2Sideband, CountsFollowTheSeries) {
  // One boot's cache-as-RAM sits at its platform address: one fixture at a time.
  {
    HubStepFixture s2(kSeries2, 2);
    const auto two = SidebandWrites(RunUsbInit(s2).trace, 0xE5);
    ASSERT_EQ(two.size(), 1u + 8u + 1u + 1u + 8u);
    // Index 10 comes after the first write, eight port writes and one more single write: the extra
    // write that series 2 has before its tuning pass.
    EXPECT_EQ(two[10].first, 0xE5007F02u);
  }
  HubStepFixture other(kOtherHub, 3);
  const auto none = SidebandWrites(RunUsbInit(other).trace, 0xE5);
  // With no ports to loop over, both passes vanish and the two single writes remain.
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].first, 0xE5007F04u);
  EXPECT_EQ(none[1].first, 0xE5007F14u);
}

TEST(PerPortDisables, BracketOpensTheRegistersAroundBothControllers) {
  HubStepFixture fx;
  // Bits 8 and 0 are set beforehand, so opening must add bit 1 alone (0x0103) and closing must
  // restore exactly 0x0101.
  fx.Set("io:0x183c/16", 0x0101);
  auto& usb = fx.Policy().usb;
  usb.PerPortControl = 1;
  usb.Usb2Port[3].Enable = 0;
  usb.Usb2Port[9].Enable = 0;
  usb.Usb3PortEnable[0] = 1;
  const UsbRun run = RunUsbInit(fx, 4);
  const auto control = testsupport::ValuesOf(Accesses(run.trace, Dir::Write, "io:0x183c/16"));
  EXPECT_EQ(control, (std::vector<std::uint64_t>{0x0103, 0x0101}));
  const auto open = testsupport::FirstIndex(run.trace, Dir::Write, "io:0x183c/16");
  // Searching from open + 1 skips the opening write, which would otherwise be found again.
  const auto close = testsupport::FirstIndex(run.trace, Dir::Write, "io:0x183c/16", open + 1);
  for (const char* reg : {"cfg:00:1d.0+0x64/8", "cfg:00:1a.0+0x64/8", "cfg:00:14.0+0xe4/32", "cfg:00:14.0+0xe8/32"}) {
    SCOPED_TRACE(reg);
    const auto first = testsupport::FirstIndex(run.trace, Dir::Write, reg);
    ASSERT_NE(first, std::string::npos);
    EXPECT_GT(first, open);
    EXPECT_LT(first, close);
  }
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x64/8"), 0x08u);          // port 3
  // Controller 1 starts at port 8, so port 9 is its bit 1.
  EXPECT_EQ(fx.Get("cfg:00:1a.0+0x64/8"), 0x02u);          // port 9 is controller 1's second
  EXPECT_EQ(fx.Get("cfg:00:14.0+0xe4/32"), 1u << 3 | 1u << 5);  // port 9's disable bit is 5
  EXPECT_EQ(fx.Get("cfg:00:14.0+0xe8/32"), 0x3Eu);         // only USB 3 port 0 enabled
}

TEST(PerPortDisables, WithoutPerPortControlNothingIsOpenedOrChanged) {
  HubStepFixture fx;
  // A port is switched off on purpose: with PerPortControl left alone, even this must cause no
  // write.
  fx.Policy().usb.Usb2Port[3].Enable = 0;
  const UsbRun run = RunUsbInit(fx);
  for (const char* reg : {"io:0x183c/16", "cfg:00:1d.0+0x64/8", "cfg:00:14.0+0xe4/32", "cfg:00:14.0+0xe8/32"}) {
    EXPECT_TRUE(Accesses(run.trace, Dir::Write, reg).empty()) << reg;
  }
  EXPECT_TRUE(Accesses(run.trace, Dir::Read, "io:0x183c/16").empty());
}

TEST(PerPortDisables, RegistersRefuseWritesOutsideTheBracket) {
  HubStepFixture fx;
  fx.Run([&] {
    // The address holds the device number from bit 15 up, so 29 is device 0x1d and 20 is device
    // 0x14. Nothing has set bit 1 of I/O 0x183c, so the machine itself must drop both writes; this
    // is what gives the bracket its purpose.
    fx.M().ConfigWrite(29u << 15 | 0x64, 1, 0xFF, sim::hw::Via::Direct);
    fx.M().ConfigWrite(20u << 15 | 0xE4, 4, 0x7FFF, sim::hw::Via::Direct);
  });
  EXPECT_EQ(fx.Get("cfg:00:1d.0+0x64/8"), 0u);
  EXPECT_EQ(fx.Get("cfg:00:14.0+0xe4/32"), 0u);
}

TEST(Redirect, OnlyForAnEnabledControllerWithItsRedirect) {
  HubStepFixture fx;
  auto& usb = fx.Policy().usb;
  usb.Ehci1Redirect = 1;
  usb.Ehci2Redirect = 1;
  usb.EhciEnable[1] = 0;
  RunUsbInit(fx);
  EXPECT_NE(fx.Get("cfg:00:1d.0+0x7a/16") & 0x0100, 0u);
  // The register must still be readable: RunUsbInit keeps the disable word in a variable, so
  // controller 1 stays on the bus. A hidden function would read all ones and fail this check.
  EXPECT_EQ(fx.Get("cfg:00:1a.0+0x7a/16") & 0x0100, 0u);
}

}  // namespace
}  // namespace usbtest
