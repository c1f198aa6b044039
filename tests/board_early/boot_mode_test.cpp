// How the boot started, and what the callbacks do with it later.
#include <algorithm>

#include "tests/board_early/board_early_support.h"

#include "firmware/board_early/boot_mode.h"
#include "firmware/include/guids.h"

namespace board_early_test {
namespace {

using testsupport::BootBoard;

Json Sleep(const char* status, const char* control, const char* genPmCon3 = "0x0000", const char* cmos0e = "0x00") {
  return {{"hub", {{"acpi", {{"pm1_status", status}, {"pm1_control", control}}}}},
          {"init", {{"cfg:00:1f.0+0xa4/16", genPmCon3}, {"cmos:0x0e", cmos0e}}}};
}

struct ModeCase {
  const char* name;
  Json state;
  bool recoveryRequested;
  EFI_BOOT_MODE mode;
  bool recoveryPpi;
};
class BootModeDecision : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BootModeDecision, FromHubStateAndAnEarlierRequest) {
  const ModeCase& c = GetParam();
  Json extra = c.state;
  if (c.recoveryRequested) extra = Merge(extra, {{"foundation", {{"boot_mode", "0x20"}}}});
  const auto b = BootBoard(NoVariables(extra));
  const auto& boot = b.boots.at(0);
  EXPECT_EQ(boot.bootMode, c.mode);
  ASSERT_GE(boot.bootModeChanges.size(), 1u);
  EXPECT_EQ(boot.bootModeChanges[0].mode, c.mode);
  EXPECT_EQ(boot.bootModeChanges[0].by, "BoardEarly");
  EXPECT_TRUE(Installed(boot, "EFI_PEI_MASTER_BOOT_MODE_PPI"));
  EXPECT_EQ(Installed(boot, "EFI_PEI_BOOT_IN_RECOVERY_MODE_PPI"), c.recoveryPpi);
  // PM1 enable is cleared unless this is an S3 resume.
  EXPECT_EQ(WritesTo(boot, "io:0x1802/16").empty(), c.mode == BOOT_ON_S3_RESUME);
  // A recovery boot has no SATA mode whatever the option says.
  if (c.mode == BOOT_IN_RECOVERY_MODE) EXPECT_EQ(PolicyNum(boot, "SataConfig.Mode"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootModeDecision,
    ::testing::Values(
        ModeCase{"normal", Json::object(), false, BOOT_WITH_FULL_CONFIGURATION, false},
        ModeCase{"s3", Sleep("0x8000", "0x1400"), false, BOOT_ON_S3_RESUME, false},
        ModeCase{"s3_with_power_button_override", Sleep("0x8800", "0x1400"), false, BOOT_WITH_FULL_CONFIGURATION, false},
        ModeCase{"s3_after_power_failure", Sleep("0x8000", "0x1400", "0x0002"), false, BOOT_WITH_FULL_CONFIGURATION, false},
        ModeCase{"s3_sleep_type_without_wake", Sleep("0x0000", "0x1400"), false, BOOT_WITH_FULL_CONFIGURATION, false},
        ModeCase{"s4", Sleep("0x8000", "0x1800"), false, BOOT_ON_S4_RESUME, false},
        ModeCase{"s5_wake", Sleep("0x8000", "0x1c00"), false, BOOT_WITH_FULL_CONFIGURATION, false},
        ModeCase{"cmos_bad", Sleep("0x0000", "0x0000", "0x0000", "0x80"), false, BOOT_WITH_DEFAULT_SETTINGS, false},
        ModeCase{"cmos_bad_beats_s3", Sleep("0x8000", "0x1400", "0x0000", "0x40"), false, BOOT_WITH_DEFAULT_SETTINGS, false},
        ModeCase{"recovery_requested", Json::object(), true, BOOT_IN_RECOVERY_MODE, true},
        ModeCase{"recovery_requested_but_s3", Sleep("0x8000", "0x1400"), true, BOOT_ON_S3_RESUME, false},
        ModeCase{"recovery_requested_s5_wake", Sleep("0x8000", "0x1c00"), true, BOOT_IN_RECOVERY_MODE, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The S3 flag byte for the operating system's ACPI code.
constexpr std::uint32_t kFlagByte = 0x00100000;

Json AslVariable(std::uint32_t address, unsigned size = 4) {
  std::vector<unsigned> bytes = {address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF, (address >> 24) & 0xFF};
  bytes.resize(std::min<std::size_t>(bytes.size(), size));
  return Variable("SbAslBufferPtrVar", "AslBufferVariableGuid", size, {{0, bytes}});
}

struct FlagCase {
  const char* name;
  Json variable;
  const char* pm1Status;
  std::size_t byteWrites;
  std::uint64_t byteAfter;  // system memory starts as zeros
};
class AcpiFlagByte : public ::testing::TestWithParam<FlagCase> {};

TEST_P(AcpiFlagByte, WrittenOnlyAtAnAddressInSystemMemory) {
  const FlagCase& c = GetParam();
  std::vector<Json> vars;
  if (!c.variable.is_null()) vars.push_back(c.variable);
  const Json extra = Sleep(c.pm1Status, "0x1400");
  auto b = BootBoard(Board(vars, extra));
  const auto& boot = b.boots.at(0);
  ASSERT_EQ(boot.bootMode, BOOT_ON_S3_RESUME);
  EXPECT_EQ(WritesTo(boot, "mem:0x00100000/8").size(), c.byteWrites);
  EXPECT_EQ(b.Get("mem:0x00100000/8"), c.byteAfter);
  // An S3 resume leaves EHCI status and the USB recovery step alone.
  EXPECT_TRUE(WritesTo(boot, "cfg:00:1d.0+0x6c/32").empty());
  EXPECT_TRUE(WritesTo(boot, "cfg:00:14.0+0x10/32").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcpiFlagByte,
    ::testing::Values(FlagCase{"rtc_wake_sets_bit0", AslVariable(kFlagByte), "0x8400", 2, 0x01},
                      FlagCase{"other_wake_clears_bit0", AslVariable(kFlagByte), "0x8000", 1, 0x00},
                      FlagCase{"no_variable", Json(), "0x8400", 0, 0x00},
                      FlagCase{"wrong_size_short", AslVariable(kFlagByte, 2), "0x8400", 0, 0x00},
                      FlagCase{"wrong_size_long", AslVariable(kFlagByte, 8), "0x8400", 0, 0x00},
                      FlagCase{"address_outside_memory", AslVariable(0xFED1F410), "0x8400", 0, 0x00}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AcpiFlagByteTarget, AnAddressPastSystemMemoryIsNotWritten) {
  // 1 GiB of memory; the variable names a byte at 2 GiB and one at the very top of 4 GiB.
  for (std::uint32_t address : {0x80000000u, 0xFFFFFFFFu}) {
    const Json extra = Merge(Sleep("0x8400", "0x1400"), {{"memory", {{"system_mb", 1024}}}});
    const auto b = BootBoard(Board({AslVariable(address)}, extra));
    const auto& boot = b.boots.at(0);
    for (const auto& r : boot.trace)
      EXPECT_FALSE(r.dir == sim::hw::Dir::Write && r.space == sim::hw::Space::Mem && r.address == address);
  }
  // The module's own check, on a HOB list it can see.
  testsupport::MachineFixture fx(NoVariables({{"memory", {{"system_mb", 1024}}}}));
  fx.F().InstallPermanentMemory();
  EXPECT_TRUE(board_early::InsideSystemMemory(fx.Services(), 0x3FFFFFFF, 1));
  EXPECT_FALSE(board_early::InsideSystemMemory(fx.Services(), 0x40000000, 1));
  EXPECT_FALSE(board_early::InsideSystemMemory(fx.Services(), 0x3FFFFFFF, 2));
  EXPECT_TRUE(board_early::InsideSystemMemory(fx.Services(), 0, 1));
}

TEST(WarmResetCheck, TurnsAnS3ResumeIntoAFullBootWhenRequested) {
  const Json warm = Variable("SbWarmResetVar", "WarmResetVariableGuid", 4, {{0, {0x52, 0x57, 0x73, 0x49}}});
  const auto b = BootBoard(Board({warm}, Sleep("0x8000", "0x1400")));
  const auto& boot = b.boots.at(0);
  EXPECT_EQ(boot.bootMode, BOOT_WITH_FULL_CONFIGURATION);
  ASSERT_EQ(boot.bootModeChanges.size(), 2u);
  EXPECT_EQ(boot.bootModeChanges[0].mode, BOOT_ON_S3_RESUME);
  EXPECT_EQ(b.Get("io:0x1804/32") & 0x1C00, 0u);  // sleep type cleared
  // The master boot-mode PPI is not installed again.
  int master = 0;
  for (const auto& p : boot.ppis) master += p.name == "EFI_PEI_MASTER_BOOT_MODE_PPI";
  EXPECT_EQ(master, 1);
}

TEST(WarmResetCheck, LeavesAnS3ResumeWithoutTheFlag) {
  const Json other = Variable("SbWarmResetVar", "WarmResetVariableGuid", 4, {{0, {0x52, 0x57, 0x73, 0x48}}});
  const auto b = BootBoard(Board({other}, Sleep("0x8000", "0x1400")));
  EXPECT_EQ(b.boots.at(0).bootMode, BOOT_ON_S3_RESUME);
  EXPECT_EQ(b.Get("io:0x1804/32") & 0x1C00, 0x1400u);
}

TEST(WarmResetCheck, DoesNotReadTheVariableOnANormalBoot) {
  const Json warm = Variable("SbWarmResetVar", "WarmResetVariableGuid", 4, {{0, {0x52, 0x57, 0x73, 0x49}}});
  const auto boot = BootBoard(Board({warm})).boots.at(0);
  EXPECT_TRUE(Installed(boot, "WarmResetCheckPpi"));
  for (const auto& r : boot.producers["variable_reads"]) EXPECT_NE(r["name"], "SbWarmResetVar");
  EXPECT_EQ(boot.bootMode, BOOT_WITH_FULL_CONFIGURATION);
}

TEST(WarmResetCheck, RunsAtRegistrationWhenItsPpiCameFirst) {
  const Json warm = Variable("SbWarmResetVar", "WarmResetVariableGuid", 4, {{0, {0x52, 0x57, 0x73, 0x49}}});
  const Json early = {{"producers", {{"warm_reset_check", {{"present", true}, {"after_memory", false}}}}}};
  const auto boot = BootBoard(Board({warm}, Merge(Sleep("0x8000", "0x1400"), early))).boots.at(0);
  EXPECT_EQ(boot.bootMode, BOOT_WITH_FULL_CONFIGURATION);
}

// Recovery: the xHCI controller is given a window and its ports lose power.
struct RecoveryCase {
  const char* name;
  const char* deviceId;
  const char* strap;
  unsigned maxPorts;
  unsigned portsOff;
};
class RecoveryUsb : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryUsb, RemovesPortPowerFromTheCountedPorts) {
  const RecoveryCase& c = GetParam();
  const Json extra = Merge(Hub(c.deviceId), {{"foundation", {{"boot_mode", "0x20"}}},
                                            {"hub", {{"xhci", {{"port_count_strap", c.strap}, {"max_ports", c.maxPorts}}}}}});
  const auto b = BootBoard(NoVariables(extra));
  const auto& boot = b.boots.at(0);
  ASSERT_EQ(boot.bootMode, BOOT_IN_RECOVERY_MODE);
  unsigned cleared = 0;
  for (const auto& r : boot.trace)
    if (r.dir == sim::hw::Dir::Write && r.space == sim::hw::Space::Mem && r.address >= 0xFE400480 &&
        r.address < 0xFE400480 + 0x10 * 32) {
      EXPECT_EQ((r.address - 0xFE400480) % 0x10, 0u);
      EXPECT_EQ(r.value & (1u << 9), 0u);
      ++cleared;
    }
  EXPECT_EQ(cleared, c.portsOff);
  // The controller is left as it was found: no window, no decode.
  EXPECT_EQ(b.Get("cfg:00:14.0+0x10/32") & ~0xFu, 0u);
  EXPECT_EQ(b.Get("cfg:00:14.0+0x04/8"), 0u);
  EXPECT_EQ(b.Get("cfg:00:14.0+0xd8/8"), 0u);
  // The order: window, command, port enables, the settle stall, ..., then the clean-up.
  const auto bar = WritesTo(boot, "cfg:00:14.0+0x10/32");
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[0], 0xFE400000u);
  EXPECT_EQ(WritesTo(boot, "cfg:00:14.0+0x04/8"), (std::vector<std::uint64_t>{0x06, 0x00}));
  EXPECT_EQ(WritesTo(boot, "cfg:00:14.0+0xd8/8"), (std::vector<std::uint64_t>{0x3F, 0x00}));
  EXPECT_EQ(WritesTo(boot, "cfg:00:14.0+0xd0/16"), (std::vector<std::uint64_t>{0}));
  EXPECT_GE(boot.endNs - boot.startNs, 500'000'000u);  // the 500 ms settle stall
  // Recovery still clears the EHCI status.
  EXPECT_EQ(WritesTo(boot, "cfg:00:1d.0+0x6c/32"), (std::vector<std::uint64_t>{0xE0000000}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecoveryUsb,
                         ::testing::Values(RecoveryCase{"series1_15", "0x8c44", "0x18", 21, 15},
                                           RecoveryCase{"series1_21", "0x8c44", "0x00", 21, 21},
                                           RecoveryCase{"series1_19", "0x8c44", "0x08", 21, 19},
                                           RecoveryCase{"series2_max_ports", "0x9c43", "0x18", 11, 11}),
                         [](const auto& info) { return std::string(info.param.name); });

// The recovery check is kept but not registered (see the entry); what it would do if it were.
TEST(RecoveryCheck, FallsBackToAFullBootOnlyWithoutTheRecoveryPpi) {
  testsupport::MachineFixture fx(NoVariables());
  fx.F().SetBootMode(BOOT_ON_S3_RESUME);
  fx.Run([&] { static_cast<void>(board_early::OnRecoveryCheck(fx.Services(), nullptr, nullptr)); });
  EXPECT_EQ(fx.F().BootMode(), BOOT_WITH_FULL_CONFIGURATION);
  fx.F().SetBootMode(BOOT_IN_RECOVERY_MODE);
  fx.F().InstallPpi(&board_early::kBootInRecoveryDescriptor);
  fx.Run([&] { static_cast<void>(board_early::OnRecoveryCheck(fx.Services(), nullptr, nullptr)); });
  EXPECT_EQ(fx.F().BootMode(), BOOT_IN_RECOVERY_MODE);
  // It sits right after the warm-reset check, which ends its own list.
  EXPECT_EQ(board_early::kWarmResetCheckNotify[1].Notify, &board_early::OnRecoveryCheck);
  EXPECT_TRUE(board_early::kWarmResetCheckNotify[0].Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST);
}

TEST(MemoryInstalled, ClearsEhciStatusAndThePmConfigBitOnANormalBoot) {
  const Json extra = {{"init", {{"cfg:00:1d.0+0x6c/32", "0xe0000000"}, {"cfg:00:1a.0+0x6c/32", "0xa0000000"},
                                {"cfg:00:1f.0+0xac/32", "0x00300000"}}}};
  const auto b = BootBoard(NoVariables(extra));
  EXPECT_EQ(b.Get("cfg:00:1d.0+0x6c/32"), 0u);
  EXPECT_EQ(b.Get("cfg:00:1a.0+0x6c/32"), 0u);
  EXPECT_EQ(b.Get("cfg:00:1f.0+0xac/32"), 0x00200000u);  // bit 20 cleared, bit 21 kept
  // On series 2 there is no second EHCI controller to clear.
  const auto s2 = BootBoard(NoVariables(Hub("0x9c43")));
  EXPECT_TRUE(WritesTo(s2.boots.at(0), "cfg:00:1a.0+0x6c/32").empty());
}

TEST(BootsInARow, StaleWakeStateIsClearedOnceAndStaysCleared) {
  // Power failed while asleep in S3: not a resume. The first boot clears the stale state, so the
  // second finds nothing to clear.
  const auto b = BootBoard(NoVariables(Sleep("0x8000", "0x1400", "0x0002")), 2);
  const auto& first = b.boots.at(0);
  const auto& second = b.boots.at(1);
  EXPECT_EQ(first.bootMode, BOOT_WITH_FULL_CONFIGURATION);
  EXPECT_EQ(WritesTo(first, "io:0x1800/16"), (std::vector<std::uint64_t>{0x0800, 0x8000}));
  EXPECT_EQ(second.bootMode, BOOT_WITH_FULL_CONFIGURATION);
  EXPECT_TRUE(WritesTo(second, "io:0x1800/16").empty());
  EXPECT_EQ(b.Get("io:0x1800/16") & 0x8800, 0u);
  EXPECT_EQ(b.Get("io:0x1804/16") & 0x1C00, 0u);
  EXPECT_EQ(b.Get("cfg:00:1f.0+0xa4/16") & 0x0202, 0u);
}

TEST(BootsInARow, AnS3ResumeWithoutAnOsStaysAResume) {
  // Nothing in PEI clears a clean wake: without an operating system in between, the hub still
  // says S3 on the next boot.
  const auto b = BootBoard(NoVariables(Sleep("0x8000", "0x1400")), 2);
  EXPECT_EQ(b.boots.at(0).bootMode, BOOT_ON_S3_RESUME);
  EXPECT_EQ(b.boots.at(1).bootMode, BOOT_ON_S3_RESUME);
}

}  // namespace
}  // namespace board_early_test
