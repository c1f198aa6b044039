// HubBringup's entry (early root-complex touch, RTC after a power loss, the two PPIs, the two
// notifications), the policy notification's own steps and gates, and the end-of-PEI callback.
#include <gtest/gtest.h>

#include "tests/support/hub_fixture.h"

namespace hubtest {
using namespace testsupport;  // the hub fixture and its queries
namespace {

using sim::hw::Dir;
using sim::hw::Space;

std::vector<std::uint64_t> Values(const std::vector<sim::hw::TraceRecord>& records) {
  std::vector<std::uint64_t> v;
  for (const auto& r : records) v.push_back(r.value);
  return v;
}

std::vector<sim::hw::TraceRecord> Only(const std::vector<sim::hw::TraceRecord>& records, Dir dir, const std::string& loc) {
  return testsupport::Accesses(records, dir, loc);
}

const sim::foundation::DispatchRecord* Dispatched(const sim::session::BootOutcome& boot, const std::string& name) {
  for (const auto& d : boot.dispatched)
    if (d.name == name) return &d;
  return nullptr;
}

TEST(HubEntry, EarlyRootComplexTouchInOrderAndRtcLeftAlone) {
  const HubBoot boot = BootHub({.usbOn = false});
  const auto entry = MadeBy(boot.Outcome(), "HubBringup");
  std::vector<std::string> rcbaWrites;
  for (const auto& r : entry)
    if (r.space == Space::Mem && r.dir == Dir::Write && r.address >= kHubRcba + 0x3300 && r.address < kHubRcba + 0x3500)
      rcbaWrites.push_back(sim::hw::FormatLocation(r.Loc()));
  const std::vector<std::string> expected = {"mem:0xfed1f424/16", "mem:0xfed1f428/32", "mem:0xfed1f310/32"};
  ASSERT_GE(rcbaWrites.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(rcbaWrites.begin(), rcbaWrites.begin() + 3), expected);
  EXPECT_EQ(boot.Get("mem:0xfed1f424/16"), 0x0010u);
  EXPECT_EQ(boot.Get("mem:0xfed1f428/32") & 1, 1u);
  EXPECT_EQ(boot.Get("mem:0xfed1f310/32"), 0x00000010u);
  // RTC power not lost: the RTC index and data ports are not touched.
  EXPECT_TRUE(Only(entry, Dir::Write, "io:0x70/8").empty());
  EXPECT_TRUE(Only(entry, Dir::Write, "io:0x71/8").empty());
}

struct RtcCase {
  std::uint8_t lastIndex;  // what the board module left in port 0x70
  std::uint8_t nmi;
};
class HubEntryRtc : public ::testing::TestWithParam<RtcCase> {};

TEST_P(HubEntryRtc, PowerLossReinitialisesTheRtcKeepingTheNmiBit) {
  const RtcCase c = GetParam();
  const HubBoot boot = BootHub({.overlay = R"({"init": {"cfg:00:1f.0+0xa4/16": "0x0004"}})", .usbOn = false,
                                .beforeHub = [c](sim::hw::Machine& m) { m.CpuIoWrite(0x70, 1, c.lastIndex); }});
  const auto entry = MadeBy(boot.Outcome(), "HubBringup");
  const std::vector<std::uint64_t> index = {c.nmi | 0x0Au, c.nmi | 0x0Bu, c.nmi | 0x0Au, c.nmi | 0x0Bu};
  EXPECT_EQ(Values(Only(entry, Dir::Write, "io:0x70/8")), index);
  // From the default A = 0x26, B = 0x02: divider held, SET, divider running, SET cleared.
  const std::vector<std::uint64_t> data = {0x66, 0x82, 0x26, 0x02};
  EXPECT_EQ(Values(Only(entry, Dir::Write, "io:0x71/8")), data);
  // The index port is read only inside the alternate access mode, which ends cleared. (The
  // policy notification writes the same register later for port-0x80 routing: entry only here.)
  std::vector<sim::hw::TraceRecord> entryOnly;
  for (const auto& r : entry)
    if (boot.Outcome().actors[r.actor] == "HubBringup") entryOnly.push_back(r);
  const auto gcs = Values(Only(entryOnly, Dir::Write, "mem:0xfed1f410/32"));
  ASSERT_EQ(gcs.size(), 2u);
  EXPECT_EQ(gcs[0] & 0x10, 0x10u);
  EXPECT_EQ(gcs[1] & 0x10, 0x00u);
  EXPECT_EQ(boot.Get("cmos:0x0b"), 0x02u);
}

INSTANTIATE_TEST_SUITE_P(Nmi, HubEntryRtc, ::testing::Values(RtcCase{0x8D, 0x80}, RtcCase{0x0D, 0x00}));

TEST(HubEntry, PublishesTheMapAndTheServicesThenRegisters) {
  const HubBoot boot = BootHub({.usbOn = false});
  const auto& b = boot.Outcome();
  const auto* entry = Dispatched(b, "HubBringup");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->status, EFI_SUCCESS);
  std::vector<std::string> byHub;
  for (const auto& p : b.ppis)
    if (p.by.rfind("HubBringup", 0) == 0) byHub.push_back(p.name);
  const std::vector<std::string> expected = {"DmiTcVcMapPpi", "HubInitPpi", "HubInitDonePpi"};
  EXPECT_EQ(byHub, expected);
  EXPECT_EQ(FindPpi(b, "HubInitDonePpi")->by, "HubBringup: notify HubPolicyPpi");
  // The map as published (nobody edits it in this boot).
  EXPECT_EQ(b.records["DmiTcVcMapPpi"]["TcChannel"], nlohmann::ordered_json({0, 1, 2, 0, 0, 0, 0, 3}));
  EXPECT_EQ(b.records["DmiTcVcMapPpi"]["ChannelId"], nlohmann::ordered_json({0, 1, 2, 7}));
}

TEST(HubEntry, PoolExhaustionInstallsAndRegistersNothing) {
  // 8 bytes: not even the descriptor; 16: the descriptor but not the map.
  for (const char* pool : {"8", "16"}) {
    const HubBoot boot = BootHub({.overlay = std::string(R"({"foundation": {"pool_bytes": )") + pool + "}}", .usbOn = false});
    const auto& b = boot.Outcome();
    EXPECT_EQ(Dispatched(b, "HubBringup")->status, EFI_OUT_OF_RESOURCES) << pool;
    for (const auto& p : b.ppis) EXPECT_NE(p.by.rfind("HubBringup", 0), 0u) << p.name;
    EXPECT_TRUE(MadeBy(b, "HubBringup: notify").empty());
  }
}

TEST(HubPolicy, ProgramsTheHubOnceWhenThePolicyIsThereTwice) {
  // The stand-in installs the policy as the board module does: one descriptor, first under the
  // alternate GUID, then renamed and installed again. Both database entries now name the policy
  // and the notification comes for each; the list names each install by the GUID it had then.
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, MatchingMgmt(0x8C44, 0x05)), .usbOn = false});
  const auto& b = boot.Outcome();
  std::size_t entries = 0, alt = 0, done = 0, hobs = 0;
  for (const auto& p : b.ppis) entries += p.name == "HubPolicyPpi";
  for (const auto& p : b.ppis) alt += p.name == "HubPolicyPpiAltGuid";
  for (const auto& p : b.ppis) done += p.name == "HubInitDonePpi";
  for (const auto& h : b.hobs) hobs += h.name == "MgmtInitTableHob";
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(alt, 1u);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(hobs, 1u);
  EXPECT_EQ(Writes(SidebandOps(b), 0xE9).size(), 36u);
  EXPECT_EQ(WritesAt(b, "cfg:00:16.0+0x4c/32").size(), 2u);
}

TEST(HubEntry, WithoutPolicyOnlyTheEntryRuns) {
  const HubBoot boot = BootHub({.usbOn = false, .installPolicy = false});
  EXPECT_EQ(FindPpi(boot.Outcome(), "HubInitDonePpi"), nullptr);
  EXPECT_TRUE(SidebandOps(boot.Outcome()).empty());
}

// --- the policy notification ---------------------------------------------------------------

TEST(HubPolicy, BasesAndDecodesFromThePolicy) {
  const HubBoot boot = BootHub({.overlay = R"({"init": {"cfg:00:1f.0+0xdc/8": "0xff"}})", .usbOn = false});
  EXPECT_EQ(boot.Get("cfg:00:1f.0+0xf0/32"), kHubRcba | 1);
  EXPECT_EQ(boot.Get("cfg:00:1f.0+0x40/32") & 0xFFFE, kHubPmBase);
  EXPECT_EQ(boot.Get("cfg:00:1f.0+0x44/8") & 0x80, 0x80u);
  EXPECT_EQ(boot.Get("cfg:00:1f.0+0x48/32") & 0xFFFE, kHubGpioBase);
  EXPECT_EQ(boot.Get("cfg:00:1f.0+0x4c/8") & 0x10, 0x10u);
  EXPECT_EQ(boot.Get("cfg:00:1f.0+0xa6/8") & 0x02, 0x02u);
  EXPECT_EQ(boot.Get("cfg:00:1f.0+0xdc/8"), 0xDFu);  // write protect not asked: bit 5 cleared
}

TEST(HubPolicy, ZeroBasesTurnTheDecodesOff) {
  const HubBoot boot = BootHub({.overlay = R"({"init": {"cfg:00:1f.0+0xdc/8": "0x00"}})", .usbOn = false, .editPolicy = [](HubPolicyRecords& p) {
                                  p.top.PmBase = 0;
                                  p.top.GpioBase = 0;
                                  p.board.SmmBiosWriteProtect = 1;
                                }});
  const auto notify = MadeBy(boot.Outcome(), "HubBringup: notify HubPolicyPpi");
  EXPECT_EQ(Values(Only(notify, Dir::Write, "cfg:00:1f.0+0x40/32")), std::vector<std::uint64_t>{0});
  EXPECT_EQ(Values(Only(notify, Dir::Write, "cfg:00:1f.0+0x48/32")), std::vector<std::uint64_t>{0});
  EXPECT_EQ(boot.Get("cfg:00:1f.0+0x44/8") & 0x80, 0u);
  EXPECT_EQ(boot.Get("cfg:00:1f.0+0x4c/8") & 0x10, 0u);
  EXPECT_EQ(boot.Get("cfg:00:1f.0+0xdc/8"), 0x22u);
}

TEST(HubPolicy, LpcBridgeOnThePolicysBus) {
  // A bus number nobody answers on: the base writes go there, the bus-0 steps still run.
  const HubBoot boot = BootHub({.usbOn = false, .editPolicy = [](HubPolicyRecords& p) { p.top.BusNumber = 3; }});
  const auto notify = MadeBy(boot.Outcome(), "HubBringup: notify HubPolicyPpi");
  EXPECT_FALSE(Only(notify, Dir::Write, "cfg:03:1f.0+0xf0/32").empty());
  EXPECT_TRUE(Only(notify, Dir::Write, "cfg:00:1f.0+0xf0/32").empty());
  EXPECT_FALSE(Writes(SidebandOps(boot.Outcome()), 0xE9).empty());
}

struct UsbGateCase {
  const char* what;
  std::uint8_t revision;
  std::uint8_t usbEnable;
  EFI_BOOT_MODE mode;
  bool runs;
};
class HubPolicyUsbGate : public ::testing::TestWithParam<UsbGateCase> {};

TEST_P(HubPolicyUsbGate, CommonUsbEntryRunsOnlyWhenAllowed) {
  const auto& c = GetParam();
  const HubBoot boot = BootHub({.overlay = R"({"init": {"cfg:00:1f.0+0xf0/32": "0xfed1c001", "mem:0xfed1f418/32": "0x00000011"}})", .usbOn = false,
                                .bootMode = c.mode,
                                .editPolicy = [c](HubPolicyRecords& p) {
                                  p.top.Revision = c.revision;
                                  p.usb.UsbEnable = c.usbEnable;
                                }});
  const auto notify = MadeBy(boot.Outcome(), "HubBringup: notify HubPolicyPpi");
  const auto writes = Only(notify, Dir::Write, "mem:0xfed1f418/32");
  if (c.runs) {
    // The function-disable word is written back as the USB work left it: with a record that
    // enables neither EHCI controller nor the xHCI controller, their disable bits (15, 13, 27)
    // join what the register held.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, 0x0800A011u);
  } else {
    EXPECT_TRUE(writes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Gates, HubPolicyUsbGate,
                         ::testing::Values(UsbGateCase{"revision4", 4, 1, BOOT_WITH_FULL_CONFIGURATION, true},
                                           UsbGateCase{"revision2", 2, 1, BOOT_WITH_FULL_CONFIGURATION, true},
                                           UsbGateCase{"revision1", 1, 1, BOOT_WITH_FULL_CONFIGURATION, false},
                                           UsbGateCase{"revision0", 0, 1, BOOT_WITH_FULL_CONFIGURATION, false},
                                           UsbGateCase{"usb_off", 4, 0, BOOT_WITH_FULL_CONFIGURATION, false},
                                           UsbGateCase{"s3", 4, 1, BOOT_ON_S3_RESUME, false},
                                           UsbGateCase{"recovery", 4, 1, BOOT_IN_RECOVERY_MODE, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(HubPolicy, DoneIsSignalledAfterEveryStep) {
  const HubBoot boot = BootHub({.overlay = HubOverlay(0x8C44, 0x05, MatchingMgmt(0x8C44, 0x05)), .usbOn = false});
  const auto* done = FindPpi(boot.Outcome(), "HubInitDonePpi");
  ASSERT_NE(done, nullptr);
  std::uint64_t lastStep = 0;
  for (const auto& r : MadeBy(boot.Outcome(), "HubBringup: notify HubPolicyPpi")) lastStep = std::max(lastStep, r.timeNs);
  EXPECT_GE(done->atNs, lastStep);
}

// --- end of PEI ------------------------------------------------------------------------------

struct EndOfPeiCase {
  const char* what;
  EFI_BOOT_MODE mode;
  const char* data;  // the variable's bytes, nullptr for no variable
  bool legacyService;
  bool writes;
  std::uint16_t port = 0x1804;  // the port the first two bytes name
  std::string overlay = "";     // board keys beside the variables
};
class HubEndOfPei : public ::testing::TestWithParam<EndOfPeiCase> {};

TEST_P(HubEndOfPei, S3ResumeWritesZeroToTheNamedPortInsideTheHubsBlocks) {
  const auto& c = GetParam();
  std::string variables = std::string(R"({)") + c.overlay + R"("producers": {"variables": {"legacy_present": )" +
                          (c.legacyService ? "true" : "false") + R"(, "items": [)";
  if (c.data) variables += std::string(R"({"name": "HubBringup", "guid": "HubBringupVariableGuid", "data": ")") + c.data + "\"}";
  variables += "]}}}";
  const HubBoot boot = BootHub({.overlay = variables, .usbOn = false, .bootMode = c.mode});
  const auto endOfPei = MadeBy(boot.Outcome(), "HubBringup: notify EFI_PEI_END_OF_PEI_PHASE_PPI");
  std::vector<sim::hw::TraceRecord> port;
  for (const auto& r : endOfPei)
    if (r.dir == Dir::Write && r.space == Space::Io && r.address == c.port && r.width == 2) port.push_back(r);
  if (c.writes) {
    ASSERT_EQ(port.size(), 1u);
    EXPECT_EQ(port[0].value, 0u);
  } else {
    EXPECT_TRUE(port.empty());
  }
  // Nothing else: the callback writes no other I/O port or memory (configuration writes of the
  // index port carry its reads of the bridge).
  std::size_t others = 0;
  for (const auto& r : endOfPei)
    others += r.dir == Dir::Write && !(r.space == Space::Io && r.address == c.port && r.width == 2) &&
              !(r.space == Space::Io && r.address == 0xCF8 && r.width == 4) && r.space != Space::Cfg;
  EXPECT_EQ(others, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Variable, HubEndOfPei,
    ::testing::Values(EndOfPeiCase{"s3_pm_block", BOOT_ON_S3_RESUME, "04 18 aa bb cc dd ee ff", true, true},
                      EndOfPeiCase{"s3_pm_block_last_word", BOOT_ON_S3_RESUME, "7e 18 aa bb cc dd ee ff", true, true, 0x187E},
                      EndOfPeiCase{"s3_gpio_block", BOOT_ON_S3_RESUME, "48 1c aa bb cc dd ee ff", true, true, 0x1C48},
                      EndOfPeiCase{"normal_boot", BOOT_WITH_FULL_CONFIGURATION, "04 18 aa bb cc dd ee ff", true, false},
                      EndOfPeiCase{"no_variable", BOOT_ON_S3_RESUME, nullptr, true, false},
                      EndOfPeiCase{"no_service", BOOT_ON_S3_RESUME, "04 18 aa bb cc dd ee ff", false, false},
                      EndOfPeiCase{"short_variable", BOOT_ON_S3_RESUME, "04 18 aa bb cc dd", true, false},
                      EndOfPeiCase{"long_variable", BOOT_ON_S3_RESUME, "04 18 aa bb cc dd ee ff 00", true, false},
                      // Outside the blocks: nothing is written.
                      EndOfPeiCase{"config_index_port", BOOT_ON_S3_RESUME, "f8 0c aa bb cc dd ee ff", true, false, 0xCF8},
                      EndOfPeiCase{"cmos_index_port", BOOT_ON_S3_RESUME, "70 00 aa bb cc dd ee ff", true, false, 0x70},
                      EndOfPeiCase{"apm_command_port", BOOT_ON_S3_RESUME, "b2 00 aa bb cc dd ee ff", true, false, 0xB2},
                      EndOfPeiCase{"top_of_io_space", BOOT_ON_S3_RESUME, "ff ff aa bb cc dd ee ff", true, false, 0xFFFF},
                      EndOfPeiCase{"elsewhere", BOOT_ON_S3_RESUME, "34 12 aa bb cc dd ee ff", true, false, 0x1234},
                      EndOfPeiCase{"straddles_pm_block_end", BOOT_ON_S3_RESUME, "7f 18 aa bb cc dd ee ff", true, false, 0x187F},
                      EndOfPeiCase{"just_below_pm_block", BOOT_ON_S3_RESUME, "fe 17 aa bb cc dd ee ff", true, false, 0x17FE},
                      // A base register that reads all ones is no block: nothing is written.
                      EndOfPeiCase{"pm_base_reads_all_ones", BOOT_ON_S3_RESUME, "04 18 aa bb cc dd ee ff", true, false, 0x1804,
                                   R"("faults": [{"loc": "cfg:00:1f.0+0x40/32", "kind": "all_ones"}], )"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace hubtest
