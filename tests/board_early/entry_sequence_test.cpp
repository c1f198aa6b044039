// The entry's order is its contract: windows before anything uses them, the stall service before
// its first user, the policy under its two names in order, the services with one call.
#include <algorithm>

#include "tests/board_early/board_early_support.h"

#include "firmware/board_early/board_early_entry.h"
#include "firmware/include/guids.h"
#include "sim/foundation/guid_names.h"

namespace board_early_test {
namespace {

using sim::hw::Dir;
using testsupport::Accesses;
using testsupport::BootBoard;

class EntrySequence : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { booted_ = new testsupport::Booted(BootBoard(NoVariables())); }
  static void TearDownTestSuite() { delete booted_; }
  const sim::session::BootOutcome& Boot() { return booted_->boots.at(0); }
  static testsupport::Booted* booted_;
};
testsupport::Booted* EntrySequence::booted_ = nullptr;

TEST_F(EntrySequence, CompletesAndReturnsSuccess) {
  EXPECT_EQ(Boot().end, sim::hw::EndReason::Completed);
  const auto& d = Boot().dispatched;
  auto it = std::find_if(d.begin(), d.end(), [](const auto& r) { return r.name == "BoardEarly"; });
  ASSERT_NE(it, d.end());
  EXPECT_TRUE(it->ran);
  EXPECT_EQ(it->status, 0u);
}

TEST_F(EntrySequence, ReportsProgressFirstAndAtPermanentMemory) {
  // The progress codes of the boot (later modules may report the waits their boards make run out).
  std::vector<sim::foundation::StatusCodeRecord> progress;
  for (const auto& s : Boot().statusCodes)
    if (s.type == EFI_PROGRESS_CODE) progress.push_back(s);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].value, 0x00068000u);
  EXPECT_EQ(progress[0].atNs, Boot().startNs);  // before any hardware access
  EXPECT_EQ(progress[1].value, 0x00068002u);
  EXPECT_NE(progress[1].by.find("EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI"), std::string::npos);
}

TEST_F(EntrySequence, FirstAccessDisablesTheNmiSources) {
  ASSERT_FALSE(Boot().trace.empty());
  EXPECT_EQ(Boot().trace[0].Loc(), testsupport::Loc("io:0x61/8"));
  EXPECT_EQ(Boot().trace[0].value, 0x0Cu);
}

TEST_F(EntrySequence, OpensTheHubWindowsInOrder) {
  const char* windows[][2] = {
      {"cfg:00:1f.0+0xf0/32", "0xfed1c001"}, {"cfg:00:16.0+0x10/32", "0xfedb0000"}, {"cfg:00:16.0+0x04/16", "0x6"},
      {"cfg:00:16.1+0x10/32", "0xfedc0000"}, {"cfg:00:16.1+0x04/16", "0x6"},        {"cfg:00:1f.0+0x40/16", "0x1800"},
      {"cfg:00:1f.0+0x44/8", "0x80"},        {"cfg:00:1f.0+0x48/16", "0x1c00"},     {"cfg:00:1f.0+0x4c/8", "0x10"},
  };
  long previous = -1;
  for (const auto& w : windows) {
    const long at = FirstWrite(Boot().trace, w[0], std::stoull(w[1], nullptr, 16));
    ASSERT_GE(at, 0) << w[0];
    EXPECT_GT(at, previous) << w[0] << " out of order";
    previous = at;
  }
  // Nothing of the root-complex block is touched before its window is open.
  const long rcbaOpen = FirstWrite(Boot().trace, "cfg:00:1f.0+0xf0/32");
  for (long i = 0; i < rcbaOpen; ++i)
    EXPECT_FALSE(Boot().trace[i].space == sim::hw::Space::Mem && Boot().trace[i].address >= 0xFED1C000 &&
                 Boot().trace[i].address < 0xFED20000)
        << "root-complex access before the window opened";
  // Every configuration access of the entry went through the ports: none is above 0xFF.
  // Other modules reach configuration space their own way; only the entry's accesses count here.
  for (const auto& r : Boot().trace)
    if (r.space == sim::hw::Space::Cfg && Boot().actors[r.actor] == "BoardEarly") EXPECT_EQ(r.via, sim::hw::Via::Port);
}

TEST_F(EntrySequence, CallsTheChangeGuardOnceBeforeTheWindows) {
  // The board module's own calls: the agent module warns the guard before its processor settings.
  nlohmann::ordered_json calls = nlohmann::ordered_json::array();
  for (const auto& c : Boot().producers["change_guard_calls"])
    if (c["by"] == "BoardEarly") calls.push_back(c);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["member"], 2);
  const long window = FirstWrite(Boot().trace, "cfg:00:1f.0+0xf0/32");
  ASSERT_GE(window, 0);
  EXPECT_LE(calls[0]["at_us"].get<double>() * 1000.0, double(Boot().trace[window].timeNs));
}

TEST_F(EntrySequence, InstallsItsPpisInOrder) {
  std::vector<std::string> mine;
  for (const auto& p : Boot().ppis)
    if (p.by == "BoardEarly") mine.push_back(p.name);
  // The policy goes in first under the alternative GUID, then under HubPolicyPpi; the list names
  // each install by the GUID it had then, although the one descriptor names HubPolicyPpi by the
  // end of the boot.
  const std::vector<std::string> expected = {
      "EFI_PEI_STALL_PPI", "EFI_PEI_MASTER_BOOT_MODE_PPI", "SmbusPolicyPpi", "HubPolicyPpiAltGuid", "HubPolicyPpi",
      "AtaControllerPpi", "EFI_PEI_SMM_CONTROL_PPI", "EFI_PEI_RESET_PPI", "BoardEarlyMarkerPpi"};
  EXPECT_EQ(mine, expected);
  // The four services arrive with one call: at one instant, after the RTC step.
  std::vector<std::uint64_t> at;
  for (const auto& p : Boot().ppis)
    if (p.name == "AtaControllerPpi" || p.name == "EFI_PEI_SMM_CONTROL_PPI" || p.name == "EFI_PEI_RESET_PPI" ||
        p.name == "BoardEarlyMarkerPpi")
      at.push_back(p.atNs);
  ASSERT_EQ(at.size(), 4u);
  EXPECT_TRUE(std::all_of(at.begin(), at.end(), [&](auto t) { return t == at[0]; }));
  EXPECT_FALSE(Installed(Boot(), "EFI_PEI_BOOT_IN_RECOVERY_MODE_PPI"));
  EXPECT_FALSE(Installed(Boot(), "AtaPortsPpi"));  // only EnableChannels installs it
}

TEST_F(EntrySequence, StallIsInstalledBeforeItsFirstUser) {
  std::uint64_t stallAt = 0;
  for (const auto& p : Boot().ppis)
    if (p.name == "EFI_PEI_STALL_PPI") stallAt = p.atNs;
  // The RTC poll reads register A (index 0x8A) after the stall exists.
  const long rtcPoll = FirstWrite(Boot().trace, "io:0x70/8", 0x8A);
  ASSERT_GE(rtcPoll, 0);
  EXPECT_LT(stallAt, Boot().trace[rtcPoll].timeNs);
  // ... and right after the windows: before the interrupt routing.
  const long routing = FirstWrite(Boot().trace, "mem:0xfed1f100/32");
  ASSERT_GE(routing, 0);
  EXPECT_LE(stallAt, Boot().trace[routing].timeNs);
}

TEST_F(EntrySequence, ReadsTheTimerItPublishedTheStallOn) {
  // End of PEI: the interval timer's counter 1, control word first.
  const long control = FirstWrite(Boot().trace, "io:0x43/8", 0x54);
  const long reload = FirstWrite(Boot().trace, "io:0x41/8", 0x12);
  ASSERT_GE(control, 0);
  EXPECT_GT(reload, control);
  EXPECT_NE(booted_->platform->machine->Tracer().ActorName(Boot().trace[reload].actor).find("END_OF_PEI"),
            std::string::npos);
}

// Interrupt routing: series 2 writes three more route registers.
struct RoutingCase {
  const char* deviceId;
  std::size_t plainWrites;
  bool series2Rows;
};
class InterruptRouting : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(InterruptRouting, WritesTheTableRowsOfTheHub) {
  const auto b = BootBoard(NoVariables(Hub(GetParam().deviceId)));
  const auto& boot = b.boots.at(0);
  std::size_t plain = 0;
  for (const auto& r : Accesses(boot.trace, Dir::Write))
    if (r.space == sim::hw::Space::Mem && r.address >= 0xFED1F100 && r.address < 0xFED1F170) ++plain;
  EXPECT_EQ(plain, GetParam().plainWrites);
  // A few rows, first and last among them.
  EXPECT_EQ(b.Get("mem:0xfed1f100/32"), 0x03243200u);
  EXPECT_EQ(b.Get("mem:0xfed1f124/16"), 0x2321u);
  EXPECT_EQ(b.Get("mem:0xfed1f160/16"), 0x3210u);
  EXPECT_EQ(WritesTo(boot, "mem:0xfed1f168/16").size(), GetParam().series2Rows ? 1u : 0u);
  EXPECT_EQ(WritesTo(boot, "mem:0xfed1f158/16").size(), GetParam().series2Rows ? 1u : 0u);
  if (GetParam().series2Rows) EXPECT_EQ(b.Get("mem:0xfed1f164/16"), 0x5544u);
  // The three control bits are read-modify-writes that keep what was there.
  EXPECT_EQ(b.Get("mem:0xfed1f1fe/16") & 0x0300, 0x0300u);
  EXPECT_EQ(b.Get("mem:0xfed1f410/32") & 0x60, 0x60u);
  EXPECT_EQ(b.Get("mem:0xfed1f428/32") & 0x1, 0x1u);
  // The row order of the table is kept: 0x3164 between 0x315C and 0x3160 on series 2.
  const long r315c = FirstWrite(boot.trace, "mem:0xfed1f15c/16"), r3160 = FirstWrite(boot.trace, "mem:0xfed1f160/16");
  EXPECT_LT(r315c, r3160);
  if (GetParam().series2Rows) {
    const long r3164 = FirstWrite(boot.trace, "mem:0xfed1f164/16");
    EXPECT_LT(r315c, r3164);
    EXPECT_LT(r3164, r3160);
  }
}

INSTANTIATE_TEST_SUITE_P(Hubs, InterruptRouting,
                         ::testing::Values(RoutingCase{"0x8c44", 16, false}, RoutingCase{"0x9c43", 19, true},
                                           RoutingCase{"0x1234", 16, false}));

TEST(EntryNotifications, RegistersWarmResetAndMemoryThenEndOfPei) {
  // Run the entry by itself on a live Foundation and look at what it left registered.
  testsupport::MachineFixture fx(NoVariables());
  fx.StartProducers();
  fx.Run([&] { EXPECT_EQ(BoardEarlyEntry(nullptr, fx.Services()), 0u); }, "BoardEarly");
  std::vector<std::string> notifies;
  for (const auto& n : fx.F().Notifies()) notifies.push_back(sim::foundation::GuidLabel(*n.descriptor->Guid));
  EXPECT_EQ(notifies, (std::vector<std::string>{"WarmResetCheckPpi", "EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI"}));
  // The warm-reset check is registered alone: the recovery check is not.
  EXPECT_TRUE(fx.F().Notifies()[0].descriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST);
  fx.Run([&] { fx.F().InstallPermanentMemory(); }, "memory-init");
  ASSERT_EQ(fx.F().Notifies().size(), 3u);
  EXPECT_EQ(sim::foundation::GuidLabel(*fx.F().Notifies()[2].descriptor->Guid), "EFI_PEI_END_OF_PEI_PHASE_PPI");
}

}  // namespace
}  // namespace board_early_test
