// The DMI steps against the DMI link model: the channel layout agreed with the hub, the speed
// raise and its retrains, and waits that run out showing as status codes while the steps go on.
#include <gtest/gtest.h>

#include "firmware/agent_init/dmi_link.h"
#include "firmware/platform/register_access.h"
#include "sim/report/hardware_state.h"
#include "tests/agent_dmi/dmi_bench.h"

namespace dmitest {
namespace {

using sim::hw::Dir;
using testsupport::Accesses;

// One entry per channel, 12 bytes apart. A channel's 16-bit status lies 6 bytes above its control:
// 0x14 + 6 = 0x1A for channel 0, 0x38 + 6 = 0x3E for channel 3.
constexpr std::uint32_t kControl[4] = {0x14, 0x20, 0x2C, 0x38};
constexpr std::uint32_t kStatus[4] = {0x1A, 0x26, 0x32, 0x3E};

// Sums repeat, so the result is the number of polls even where the trace folds them into one
// record.
std::uint64_t Reads(const std::vector<sim::hw::TraceRecord>& trace, const std::string& loc) {
  std::uint64_t n = 0;
  for (const auto& r : Accesses(trace, Dir::Read, loc)) n += r.repeat;
  return n;
}
// Counts records in both directions without their repeats, so it tells touched from untouched and
// is no access count.
std::size_t Touches(const std::vector<sim::hw::TraceRecord>& trace, const std::string& loc) {
  return Accesses(trace, Dir::Read, loc).size() + Accesses(trace, Dir::Write, loc).size();
}
// Retrain requests: writes of the link control byte with Retrain Link set.
unsigned Retrains(const std::vector<sim::hw::TraceRecord>& trace) {
  unsigned n = 0;
  for (const auto& r : Accesses(trace, Dir::Write, Dmi(0x88, 8))) n += (r.value & 0x20) != 0;
  return n;
}
// Packs each error code with its instance in the low four bits, as Code does, so one number
// compares both. Progress codes and other types are left out.
std::vector<std::uint32_t> ErrorCodes(testsupport::MachineFixture& fx) {
  std::vector<std::uint32_t> out;
  for (const auto& c : fx.F().StatusCodes())
    if (c.type == EFI_ERROR_CODE) out.push_back(c.value << 4 | c.instance);
  return out;
}
std::uint32_t Code(EFI_STATUS_CODE_VALUE value, std::uint32_t instance) { return value << 4 | instance; }

// Runs the channel step on the bench's policy and hands out the trace on request. The status
// starts at 1, so a step that never set it cannot look like EFI_SUCCESS.
EFI_STATUS TcVc(DmiBench& b, std::vector<sim::hw::TraceRecord>* trace = nullptr) {
  EFI_STATUS st = 1;
  const auto& t = b.Fx().Run([&] { st = agent_init::ConfigureDmiTcVc(b.Fx().Services(), &b.Policy()); }, "AgentBringup");
  if (trace) *trace = t;
  return st;
}
// The same wrapper for the speed step; a test that needs both steps calls the two on one bench.
EFI_STATUS LinkSpeed(DmiBench& b, std::vector<sim::hw::TraceRecord>* trace = nullptr) {
  EFI_STATUS st = 1;
  const auto& t = b.Fx().Run([&] { st = agent_init::ConfigureDmiLinkSpeed(b.Fx().Services(), &b.Policy()); }, "AgentBringup");
  if (trace) *trace = t;
  return st;
}

// A control value holds the enable in bit 31, the ID in bits 26:24 and the class bitmap in the low
// byte, so 0x82000004 is channel 2 carrying class 2. The four bitmaps add up to 0xFF without
// overlap: 0x79 takes classes 0 and 3 to 6, and the others one class each.
TEST(DmiTcVc, DefaultMapWithEveryChannelEnabled) {
  DmiBench b;
  ASSERT_EQ(TcVc(b), EFI_SUCCESS);
  auto& fx = b.Fx();
  // Bitmaps 0x79, 0x02, 0x04, 0x80 with IDs 0, 1, 2, 7, each channel enabled.
  EXPECT_EQ(fx.Get(Dmi(kControl[0])), 0x80000079u);
  EXPECT_EQ(fx.Get(Dmi(kControl[1])), 0x81000002u);
  EXPECT_EQ(fx.Get(Dmi(kControl[2])), 0x82000004u);
  EXPECT_EQ(fx.Get(Dmi(kControl[3])), 0x87000080u);
  EXPECT_EQ(fx.Get(Dmi(0x04, 8)) & 7, 1u);
  // Both ends agreed: nothing pending at either end, nothing reported.
  for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(fx.Get(Dmi(kStatus[c], 16)) & 2, 0u) << c;
  // The hub end's control for channel 3 must match the agent end's in enable, ID and bitmap.
  EXPECT_EQ(fx.Get(Rcba(0x2040)), 0x87000080u);
  EXPECT_TRUE(ErrorCodes(fx).empty());
}

// Turning channel 1 off changes the published map itself, which the bench installs by pointer, so
// the test sees the move in b.Map(). Channel 0's bitmap grows from 0x79 to 0x7B, and channel 1's
// own control and status must not even be read.
TEST(DmiTcVc, AChannelTurnedOffLeavesItsRegistersAlone) {
  DmiBench b;
  b.Pcie().DmiChannel1Enable = 0;
  std::vector<sim::hw::TraceRecord> trace;
  ASSERT_EQ(TcVc(b, &trace), EFI_SUCCESS);
  auto& fx = b.Fx();
  EXPECT_EQ(b.Map().TcChannel[1], 0u) << "class 1 moves to channel 0";
  EXPECT_EQ(fx.Get(Dmi(kControl[0])) & 0xFF, 0x7Bu);
  EXPECT_EQ(Touches(trace, Dmi(kControl[1])), 0u);
  EXPECT_EQ(Touches(trace, Dmi(kStatus[1], 16)), 0u);
  // Reads 1 in the test above with channel 1 enabled, and 0 here without it.
  EXPECT_EQ(fx.Get(Dmi(0x04, 8)) & 7, 0u);
  EXPECT_EQ(fx.Get(Dmi(kControl[2])), 0x82000004u);
}

// Bit 1 at + 0xA78 is expected for signature 0x00040651 and must stay clear for the two others.
TEST(DmiTcVc, OneProcessorClassSetsA78) {
  for (const std::uint32_t cpu : {0x00040651u, 0x000306C3u, 0x00040661u}) {
    DmiBench b(Cpu(cpu));
    ASSERT_EQ(TcVc(b), EFI_SUCCESS);
    EXPECT_EQ(b.Fx().Get(Dmi(0xA78, 8)) & 2, cpu == 0x00040651u ? 2u : 0u) << std::hex << cpu;
  }
}

TEST(DmiTcVc, AChannelThatNeverNegotiatesIsBoundedAndShows) {
  DmiBench b(R"("hub": {"dmi": {"never_negotiates": [2]}})");
  std::vector<sim::hw::TraceRecord> trace;
  EXPECT_EQ(TcVc(b, &trace), EFI_SUCCESS) << "the step still succeeds";
  // An exact count: the wait on channel 2 uses up its whole poll limit and stops there.
  EXPECT_EQ(Reads(trace, Dmi(kStatus[2], 16)), agent_init::kDmiChannelPolls);
  EXPECT_GE(Reads(trace, Dmi(kStatus[3], 16)), 1u) << "the next channel is still waited for";
  const auto codes = ErrorCodes(b.Fx());
  // Searched for rather than compared as a whole list, because both ends report this failure. The
  // agent end's code carries the channel number as its instance.
  EXPECT_NE(std::find(codes.begin(), codes.end(), Code(agent_init::kDmiChannelTimeout, 2)), codes.end());
  // The hub end's own wait ran out on the same channel, and says so through its status.
  EXPECT_NE(std::find(codes.begin(), codes.end(), Code(agent_init::kDmiHubChannelsFailed, 0)), codes.end());
  // Bit 1 of the status means negotiation is still pending, so success of the step does not mean
  // the channel came up.
  EXPECT_EQ(b.Fx().Get(Dmi(kStatus[2], 16)) & 2, 2u);
}

TEST(DmiTcVc, ChannelsWhoseIdsDifferDoNotNegotiate) {
  // After the layout is agreed, the agent end moves channel 3 to ID 5 while the hub end keeps 7:
  // both ends wait again.
  DmiBench b;
  ASSERT_EQ(TcVc(b), EFI_SUCCESS);
  // Same enable and bitmap as the agreed 0x87000080, with just the ID field changed from 7 to 5.
  b.Fx().Run([&] { reg::Mem::Write32(kDmiBar + kControl[3], 0x85000080u); });
  EXPECT_EQ(b.Fx().Get(Dmi(kStatus[3], 16)) & 2, 2u);
  // The hub end's status for channel 3, again 6 bytes above its control at 0x2040.
  EXPECT_EQ(b.Fx().Get(Rcba(0x2046, 16)) & 2, 2u);
}

// Speeds sit in the low four bits, 1 for 2.5 GT/s and 2 for 5 GT/s. At the agent end + 0x84 is the
// capability, + 0x98 the target and + 0x8A the current speed. All three must reach 2, and so must
// the hub's current speed at 0x21AA.
TEST(DmiLinkSpeed, RaisedToFiveGigatransfersWithOneRetrain) {
  DmiBench b;
  std::vector<sim::hw::TraceRecord> trace;
  ASSERT_EQ(LinkSpeed(b, &trace), EFI_SUCCESS);
  auto& fx = b.Fx();
  EXPECT_EQ(fx.Get(Rcba(0x21B0, 8)) & 0xF, 2u) << "the hub's raise ran";
  EXPECT_EQ(fx.Get(Dmi(0x84)) & 0xF, 2u);
  EXPECT_EQ(fx.Get(Dmi(0x98)) & 0xF, 2u);
  EXPECT_EQ(fx.Get(Dmi(0x8A, 16)) & 0xF, 2u);
  EXPECT_EQ(fx.Get(Rcba(0x21AA, 16)) & 0xF, 2u);
  EXPECT_EQ(Retrains(trace), 1u) << "both ends at 5 GT/s after the first: no second retrain";
  EXPECT_EQ(fx.Get(Dmi(0x258)) & 0x20000000u, 0x20000000u);
  EXPECT_TRUE(ErrorCodes(fx).empty());
}

// A board and policy under which the speed must not be raised; fuseRead tells whether the step
// gets as far as reading the host bridge's + 0xE4.
struct NoRaise {
  const char* what;
  const char* board;
  std::uint8_t gen2;
  bool fuseRead;
};
class DmiLinkSpeedNoRaise : public ::testing::TestWithParam<NoRaise> {};

// The raise depends on three tests in turn: the policy, the hub's link capability, then the host
// bridge fuse. An earlier no ends the chain, so just the last case may touch + 0xE4. The single
// retrain still happens, with the target left at 1.
TEST_P(DmiLinkSpeedNoRaise, KeepsTheSpeedAndRetrainsOnce) {
  const auto& c = GetParam();
  DmiBench b(c.board);
  b.Pcie().DmiGen2Enable = c.gen2;
  std::vector<sim::hw::TraceRecord> trace;
  ASSERT_EQ(LinkSpeed(b, &trace), EFI_SUCCESS);
  auto& fx = b.Fx();
  EXPECT_TRUE(Accesses(trace, Dir::Write, Rcba(0x21B0, 8)).empty()) << "RaiseDmiLinkSpeed not called";
  EXPECT_EQ(fx.Get(Dmi(0x84)) & 0xF, 1u) << "the capability keeps its speed";
  EXPECT_EQ(fx.Get(Dmi(0x98)) & 0xF, 1u) << "the target is copied from it";
  EXPECT_EQ(Retrains(trace), 1u);
  EXPECT_EQ(fx.Get(Dmi(0x8A, 16)) & 0xF, 1u);
  EXPECT_EQ(Touches(trace, "cfg:00:00.0+0x0e4/32") != 0, c.fuseRead) << "the tests run in order";
}

// Each case fails a different test and passes those before it: Gen2Off the policy, HubAt2_5 the
// capability, Fuse the register with bit 22 set.
INSTANTIATE_TEST_SUITE_P(
    Cases, DmiLinkSpeedNoRaise,
    ::testing::Values(NoRaise{"Gen2Off", "", 0, false},
                      NoRaise{"HubAt2_5", R"("hub": {"dmi": {"link_capability": "0x00000001"}})", 1, false},
                      NoRaise{"Fuse", R"("host_bridge": {"capability_a": "0x00400000"})", 1, true}),
    [](const auto& i) { return std::string(i.param.what); });

TEST(DmiLinkSpeed, RetrainsAgainWhenAnEndStaysSlow) {
  // The series-2 hub's raise changes nothing, so the link comes back at 2.5 GT/s.
  DmiBench b(R"("hub": {"device_id": "0x9C43"})");
  std::vector<sim::hw::TraceRecord> trace;
  ASSERT_EQ(LinkSpeed(b, &trace), EFI_SUCCESS);
  // One retrain for the raise and one more because the speed test still finds 2.5 GT/s; the step
  // then accepts the slow link instead of trying on.
  EXPECT_EQ(Retrains(trace), 2u);
  EXPECT_EQ(b.Fx().Get(Dmi(0x8A, 16)) & 0xF, 1u);
}

TEST(DmiLinkSpeed, ATrainingThatNeverEndsIsBoundedAndShows) {
  DmiBench b(R"("hub": {"dmi": {"never_trains": true}})");
  std::vector<sim::hw::TraceRecord> trace;
  EXPECT_EQ(LinkSpeed(b, &trace), EFI_SUCCESS);
  // The speed test reads the same status register once between the waits, hence the extra 1: a
  // limit of N polls gives 2N + 1 reads.
  EXPECT_EQ(Reads(trace, Dmi(0x8A, 16)), 2 * agent_init::kDmiTrainingPolls + 1) << "two bounded waits and the speed test";
  const auto codes = ErrorCodes(b.Fx());
  // Compared as a whole list, so order and number count too: instance 1 is the first wait,
  // instance 2 the one after the second retrain.
  const std::vector<std::uint32_t> expected = {Code(agent_init::kDmiLinkTrainingTimeout, 1),
                                               Code(agent_init::kDmiLinkTrainingTimeout, 2)};
  EXPECT_EQ(codes, expected);
}

// The missing policy must be noticed before the first register write. Port 0xCF8 is exempt because
// it selects the PCI configuration address, so even a configuration read writes it.
TEST(DmiLinkSpeed, WithoutTheHubPolicyNothingChanges) {
  DmiBench b("", /*hubPolicy=*/false);
  std::vector<sim::hw::TraceRecord> trace;
  EXPECT_EQ(LinkSpeed(b, &trace), EFI_NOT_FOUND);
  for (const auto& r : Accesses(trace, Dir::Write))
    if (!(r.space == sim::hw::Space::Io && r.address == 0xCF8)) ADD_FAILURE() << sim::hw::FormatLocation(r.Loc());
}

}  // namespace
}  // namespace dmitest

namespace dmitest {
namespace {

// Both steps run on one machine, so the report has to show the raised speed and the channel layout
// together. Channel 3 never negotiates, yet TcVc still returns EFI_SUCCESS; the report is where
// the failed channel shows.
TEST(DmiReport, TellsBothEndsSpeedsAndEachChannel) {
  DmiBench b(R"("hub": {"dmi": {"never_negotiates": [3]}})");
  ASSERT_EQ(LinkSpeed(b), EFI_SUCCESS);
  ASSERT_EQ(TcVc(b), EFI_SUCCESS);
  const auto hw = sim::report::ReportHardware(b.Fx().M());
  const auto& dmi = hw.at("dmi_link");
  EXPECT_EQ(dmi["agent"]["current_speed"], "5 GT/s");
  EXPECT_EQ(dmi["agent"]["training"], false);
  EXPECT_EQ(dmi["hub"]["current_speed"], "5 GT/s");
  EXPECT_EQ(dmi["hub"]["max_speed"], "5 GT/s");
  ASSERT_EQ(dmi["channels"].size(), 4u);
  // The text form of control value 0x81000002: bit 31 set, ID 1, bitmap 0x02.
  EXPECT_EQ(dmi["channels"][1]["agent"], "enabled, ID 1, classes 0x02");
  EXPECT_EQ(dmi["channels"][1]["negotiated"], true);
  EXPECT_EQ(dmi["channels"][3]["negotiated"], false);
}

// Uses the bare fixture because DmiBench writes DmiBar with its enable bit set. The report has to
// give a plain message in place of the agent end's fields when that window is closed.
TEST(DmiReport, SaysWhenTheAgentEndDoesNotDecode) {
  testsupport::MachineFixture fx;
  const auto hw = sim::report::ReportHardware(fx.M());
  EXPECT_EQ(hw.at("dmi_link")["agent"], "DmiBar not enabled");
}

}  // namespace
}  // namespace dmitest
