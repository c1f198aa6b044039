// The hub policy as installed: its allocation, its two installs, its constants and the per-hub
// limits of its arrays.
#include <algorithm>

#include "tests/board_early/board_early_support.h"

#include "firmware/board_early/board_early_entry.h"
#include "firmware/include/guids.h"
#include "firmware/include/hub_policy.h"

namespace board_early_test {
namespace {

using testsupport::BootBoard;

// What the policy notifications saw, in order.
struct Seen {
  std::string name;
  const void* interface;
  bool altLocatable, mainLocatable;
};
std::vector<Seen>* g_seen = nullptr;

bool Locatable(PeiServicesPtr s, const EFI_GUID& g) {
  void* p = nullptr;
  return !EFI_ERROR((*s)->LocatePpi(s, &g, 0, nullptr, &p));
}
EFI_STATUS Record(const char* name, PeiServicesPtr s, void* ppi) {
  g_seen->push_back({name, ppi, Locatable(s, guids::kHubPolicyPpiAltGuid), Locatable(s, guids::kHubPolicyPpiGuid)});
  return EFI_SUCCESS;
}
EFI_STATUS OnAlt(PeiServicesPtr s, const EFI_PEI_NOTIFY_DESCRIPTOR*, void* ppi) { return Record("alt", s, ppi); }
EFI_STATUS OnMain(PeiServicesPtr s, const EFI_PEI_NOTIFY_DESCRIPTOR*, void* ppi) { return Record("main", s, ppi); }

const EFI_PEI_NOTIFY_DESCRIPTOR kWatch[] = {
    {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &guids::kHubPolicyPpiAltGuid, &OnAlt},
    {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kHubPolicyPpiGuid, &OnMain},
};

TEST(HubPolicyInstall, FirstUnderTheAlternativeNameThenUnderItsOwnWithOneDescriptor) {
  testsupport::MachineFixture fx(NoVariables());
  fx.StartProducers();
  std::vector<Seen> seen;
  g_seen = &seen;
  fx.F().NotifyPpi(kWatch);
  fx.Run([&] { static_cast<void>(BoardEarlyEntry(nullptr, fx.Services())); }, "BoardEarly");
  g_seen = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, "alt");
  EXPECT_TRUE(seen[0].altLocatable);
  EXPECT_FALSE(seen[0].mainLocatable);
  EXPECT_EQ(seen[1].name, "main");
  EXPECT_FALSE(seen[1].altLocatable);  // the descriptor was renamed
  EXPECT_TRUE(seen[1].mainLocatable);
  EXPECT_EQ(seen[0].interface, seen[1].interface);
  // Both installs are the one pool descriptor; a later lookup returns the top record.
  const EFI_PEI_PPI_DESCRIPTOR* first = nullptr;
  int installs = 0;
  for (const auto& p : fx.F().Ppis())
    if (GuidEquals(*p.descriptor->Guid, guids::kHubPolicyPpiGuid)) {
      if (!first) first = p.descriptor;
      EXPECT_EQ(p.descriptor, first);
      ++installs;
    }
  EXPECT_EQ(installs, 2);
  EXPECT_EQ(fx.F().FindPpi(guids::kHubPolicyPpiGuid), seen[1].interface);
  EXPECT_EQ(first->Flags, 0x80000010u);
}

TEST(HubPolicyInstall, AllocatesTwelveZeroFilledRecordsInOrder) {
  testsupport::MachineFixture fx(NoVariables(Hub("0x1234")));  // no per-port values at all
  fx.StartProducers();
  fx.Run([&] { static_cast<void>(BoardEarlyEntry(nullptr, fx.Services())); }, "BoardEarly");
  // The module's own allocations: the outside producers allocate their records from the pool too.
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint32_t> addresses;
  for (const auto& a : fx.F().PoolAllocations())
    if (a.by == "BoardEarly") {
      sizes.push_back(a.size);
      addresses.push_back(a.address);
    }
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{12, 48, 8, 4, 3, 3, 8, 52, 1, 32, 8, 200}));
  // The pool hands out poisoned bytes: every byte the build leaves alone must still read 0.
  const auto* top = static_cast<const HubPolicyPpi*>(fx.F().FindPpi(guids::kHubPolicyPpiGuid));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->Reserved, 0);
  const auto* usb = reinterpret_cast<const std::uint8_t*>(top->UsbConfig);
  EXPECT_TRUE(std::all_of(usb, usb + sizeof(HubUsbConfig), [](std::uint8_t b) { return b == 0; }));
  const auto* rp = reinterpret_cast<const std::uint8_t*>(top->RootPortConfig);
  EXPECT_TRUE(std::all_of(rp, rp + sizeof(HubRootPortConfig), [](std::uint8_t b) { return b == 0; }));
  const auto* hpet = reinterpret_cast<const std::uint8_t*>(top->HpetConfig);
  EXPECT_EQ(hpet[1] | hpet[2] | hpet[3], 0);  // the gap after Enable
  EXPECT_EQ(top->SataConfig->Tuning->Reserved[0] | top->SataConfig->Tuning->Reserved[15], 0);
  EXPECT_EQ(top->ThrottleConfig->MemoryThrottling, reinterpret_cast<const HubMemoryThrottling*>(addresses.at(5)));
}

TEST(HubPolicyInstall, OutOfPoolLeavesThePolicyUninstalledAndTheEntryGoesOn) {
  // Enough for the descriptor and the top record only; the outside producers that allocate
  // their own records from the pool are left out so that the whole pool is the module's.
  const auto b = BootBoard(NoVariables({{"foundation", {{"pool_bytes", 64}}},
                                        {"producers", {{"agent_policy", {{"present", false}}},
                                                       {"aux_policy", {{"present", false}}}}}}));
  const auto& boot = b.boots.at(0);
  EXPECT_EQ(boot.end, sim::hw::EndReason::Completed);
  EXPECT_FALSE(Installed(boot, "HubPolicyPpi"));
  EXPECT_FALSE(boot.records.contains("HubPolicyPpi"));
  EXPECT_TRUE(Installed(boot, "SmbusPolicyPpi"));
  EXPECT_TRUE(Installed(boot, "BoardEarlyMarkerPpi"));  // later steps still ran
  EXPECT_EQ(b.Get("io:0x43/8"), 0x54u);
}

// Constants are the same on every hub.
class HubPolicyConstants : public ::testing::TestWithParam<const char*> {};

TEST_P(HubPolicyConstants, SameOnEveryHub) {
  const auto b = BootBoard(NoVariables(Hub(GetParam())));
  const auto& boot = b.boots.at(0);
  EXPECT_EQ(PolicyNum(boot, "Revision"), 4u);
  EXPECT_EQ(PolicyNum(boot, "BusNumber"), 0u);
  EXPECT_EQ(PolicyNum(boot, "Rcba"), 0xFED1C000u);
  EXPECT_EQ(PolicyNum(boot, "PmBase"), 0x1800u);
  EXPECT_EQ(PolicyNum(boot, "GpioBase"), 0x1C00u);
  EXPECT_EQ(PolicyNum(boot, "HpetConfig.Enable"), 1u);
  EXPECT_EQ(PolicyNum(boot, "HpetConfig.Base"), 0xFED00000u);
  EXPECT_EQ(PolicyNum(boot, "IoApicConfig.IoApicId"), 2u);
  EXPECT_EQ(PolicyNum(boot, "IoApicConfig.RangeSelect"), 0u);
  EXPECT_EQ(PolicyNum(boot, "IoApicConfig.EntryMode"), 1u);
  EXPECT_EQ(PolicyNum(boot, "BoardData.SmmBiosWriteProtect"), 0u);
  EXPECT_EQ(PolicyNum(boot, "BoardData.TempMmioBase"), 0xFEFF0000u);
  EXPECT_EQ(PolicyNum(boot, "ThrottleConfig.MemoryThrottling.PinCtlC"), 0x7u);
  EXPECT_EQ(PolicyNum(boot, "ThrottleConfig.MemoryThrottling.PinCtlD"), 0x3u);
}

INSTANTIATE_TEST_SUITE_P(Hubs, HubPolicyConstants, ::testing::Values("0x8c44", "0x9c43", "0x1234"));

// Per-port arrays stop at the hub's counts, whatever the options ask for.
struct PortLimits {
  const char* deviceId;
  unsigned rootPorts, usb2Ports, usb3Ports;
  unsigned ehci0, ehci1;  // EhciSetting 1, 1
};
class HubPolicyPortLimits : public ::testing::TestWithParam<PortLimits> {};

TEST_P(HubPolicyPortLimits, EntriesPastTheHubsCountsStayZero) {
  const PortLimits& c = GetParam();
  // USB on, every root port limited to the first generation, USB 3 ports routed per port to xHCI.
  const Bytes setup = {{419, {1, 1, 1, 1, 1, 1, 1, 1}}, {503, {1}}, {504, {2}}, {506, {1, 1}},
                       {527, {3}}, {528, std::vector<unsigned>(14, 1)}, {542, {3}}, {543, std::vector<unsigned>(6, 1)}};
  const auto b = BootBoard(Board({SetupVar(setup)}, Hub(c.deviceId)));
  const auto& boot = b.boots.at(0);
  for (unsigned i = 0; i < 8; ++i)
    EXPECT_EQ(PolicyNum(boot, "RootPortConfig.LinkSpeed[" + std::to_string(i) + "]"), i < c.rootPorts ? 1u : 0u) << i;
  for (unsigned j = 0; j < 14; ++j) {
    const std::string p = "UsbConfig.Usb2Port[" + std::to_string(j) + "].";
    EXPECT_EQ(PolicyNum(boot, p + "Enable"), j < c.usb2Ports ? 1u : 0u) << j;
    EXPECT_EQ(PolicyNum(boot, p + "Length"), j < c.usb2Ports ? 0x100u : 0u) << j;
    EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2PortRoute[" + std::to_string(j) + "]"), j < c.usb2Ports ? 1u : 0u) << j;
  }
  for (unsigned k = 0; k < 6; ++k) {
    EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb3PortRoute[" + std::to_string(k) + "]"), k < c.usb3Ports ? 1u : 0u) << k;
    EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb3PortEnable[" + std::to_string(k) + "]"), 0u) << k;  // never set
  }
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb3OcPin[3]"), c.usb3Ports > 3 ? 1u : 0u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2OcPin[13]"), c.usb2Ports > 13 ? 6u : 0u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.EhciEnable[0]"), c.ehci0);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.EhciEnable[1]"), c.ehci1);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.UsbEnable"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Hubs, HubPolicyPortLimits,
                         ::testing::Values(PortLimits{"0x8c44", 8, 14, 6, 1, 1}, PortLimits{"0x9c43", 6, 8, 4, 1, 0},
                                           PortLimits{"0x1234", 0, 0, 0, 1, 1}));

TEST(HubPolicyRecordsReport, ShowsEverySubRecordByDottedNames) {
  const auto b = BootBoard();  // the default board as it ships
  const auto& p = b.boots.at(0).records["HubPolicyPpi"];
  for (const char* field : {"Revision", "LanConfig.Enable", "ThrottleConfig.MemoryThrottling.Enable", "HpetConfig.Base",
                            "SataConfig.Mode", "SataConfig.Tuning.PortGen[5][2].Enable", "RootPortConfig.LinkSpeed[7]",
                            "IoApicConfig.EntryMode", "BoardData.EcPresent", "UsbConfig.Usb2Port[13].TuneB",
                            "UsbConfig.Usb3PortEnable[5]", "UsbConfig.XhciControl"})
    EXPECT_TRUE(p.contains(field)) << field;
  // The default board shows the module's work: USB on with its tuning, a root port limited by
  // the setup, the throttling and LAN straps of its flash descriptor, the SATA set its GPIO 90
  // selects.
  EXPECT_EQ(p["UsbConfig.Usb2Port[6].TuneA"], 4);
  EXPECT_EQ(p["UsbConfig.Usb2Port[6].TuneB"], 3);
  EXPECT_EQ(p["UsbConfig.Ehci1Redirect"], 1);
  EXPECT_EQ(p["RootPortConfig.LinkSpeed[0]"], 0);
  EXPECT_EQ(p["RootPortConfig.LinkSpeed[1]"], 1);
  EXPECT_EQ(p["ThrottleConfig.MemoryThrottling.Enable"], 1);
  EXPECT_EQ(p["LanConfig.Enable"], 1);
  EXPECT_EQ(p["SataConfig.Tuning.PortGen[1][2].Value"], 7);
}

TEST(ExampleBoards, FallbackProbeFindsTheFirstGenerationCard) {
  const auto platform = sim::board::LoadPlatformFile(std::string(BRINGUP_SOURCE_DIR) + "/boards/fallback-probe.jsonc");
  sim::session::Session session(*platform);
  const auto boot = session.RunBoot();
  EXPECT_EQ(boot.records["HubPolicyPpi"]["RootPortConfig.LinkSpeed[0]"], 1);
  EXPECT_EQ(platform->machine->Peek(testsupport::Loc("cfg:00:1c.0+0x70/16")).value_or(0) & 0xF, 1u);
}

TEST(ExampleBoards, S3ResumeSetsTheAcpiFlagByte) {
  const auto platform = sim::board::LoadPlatformFile(std::string(BRINGUP_SOURCE_DIR) + "/boards/s3-resume.jsonc");
  sim::session::Session session(*platform);
  const auto boot = session.RunBoot();
  EXPECT_EQ(boot.bootMode, BOOT_ON_S3_RESUME);
  EXPECT_EQ(platform->machine->Peek(testsupport::Loc("mem:0x00100000/8")).value_or(0), 1u);
}

}  // namespace
}  // namespace board_early_test
