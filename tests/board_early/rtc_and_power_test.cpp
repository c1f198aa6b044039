// Power-management clean-up and the real-time clock's repair.
#include "tests/board_early/board_early_support.h"

namespace board_early_test {
namespace {

using sim::hw::Dir;
using testsupport::BootBoard;

// The CMOS accesses of a boot as (index, data written) pairs, in order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> CmosWrites(const sim::session::BootOutcome& boot) {
  // Port 0x70 latches an index that the next access to port 0x71 uses, so the walk carries the
  // last index forward and emits a pair per data write. Selecting an index for a read adds
  // nothing. The index keeps bit 7, the NMI mask, so register 7 appears as 0x87.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  std::uint64_t index = 0;
  for (const auto& r : boot.trace) {
    if (r.space != sim::hw::Space::Io || r.dir != Dir::Write) continue;
    if (r.address == 0x70) index = r.value;
    // Both ports have to be seen in trace order; a data write takes whatever index was written
    // last before it.
    if (r.address == 0x71) out.push_back({index, r.value});
  }
  return out;
}

TEST(RealTimeClock, AHealthyClockIsLeftAlone) {
  const auto b = BootBoard(NoVariables());
  EXPECT_TRUE(CmosWrites(b.boots.at(0)).empty());
  // Every index written kept NMI masked.
  for (const auto& r : testsupport::Accesses(b.boots.at(0).trace, Dir::Write, "io:0x70/8")) EXPECT_TRUE(r.value & 0x80);
}

TEST(RealTimeClock, LostPowerInvalidatesDateAndRestartsTheDivider) {
  // Register B starts at 0x02, so halting updates gives 0x82 (bit 7 added) and resuming gives 0x02
  // again. In register A, 0x66 holds the divider in reset and 0x26 is its normal setting; the low
  // digit, the rate, stays 6.
  const auto b = BootBoard(NoVariables({{"cmos", {{"power_lost", true}}}, {"init", {{"cmos:0x0b", "0x02"}}}}));
  const auto& boot = b.boots.at(0);
  // The ordered repair: day and hours invalid, divider in reset, updates halted, divider normal,
  // updates resumed.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {0x87, 0xFF}, {0x84, 0xFF}, {0x8A, 0x66}, {0x8B, 0x82}, {0x8A, 0x26}, {0x8B, 0x02}};
  EXPECT_EQ(CmosWrites(boot), expected);
  EXPECT_EQ(b.Get("cmos:0x07"), 0xFFu);
  EXPECT_EQ(b.Get("cmos:0x04"), 0xFFu);
  // Bit 7 of register A is the update-in-progress flag, which the clock sets by itself, so it is
  // masked out.
  EXPECT_EQ(b.Get("cmos:0x0a") & 0x7F, 0x26u);
  EXPECT_EQ(b.Get("cfg:00:1f.0+0xa4/16") & 0x4, 0u);  // the lost-power flag was cleared
  // The flag is cleared before the clock is touched.
  const long flag = FirstWrite(boot.trace, "cfg:00:1f.0+0xa4/16", 0x0000);
  // Index 0x87 selects the day register with NMI masked, which is the first step of the repair.
  const long day = FirstWrite(boot.trace, "io:0x70/8", 0x87);
  EXPECT_LT(flag, day);
}

TEST(RealTimeClock, AStuckUpdateRestartsTheDividerButKeepsTheDate) {
  // The day and hour get known values, so an invalidation with 0xFF, as after lost power, would be
  // visible below.
  const auto b = BootBoard(NoVariables({{"cmos", {{"update_stuck", true}}}, {"init", {{"cmos:0x07", "0x15"}, {"cmos:0x04", "0x09"}}}}));
  const auto& boot = b.boots.at(0);
  // 500 reads of register A, a 3 ms stall after each: about 1.5 s.
  std::size_t polls = 0;
  // Each poll selects register A again before reading it, so index writes of 0x8A count the polls.
  for (const auto& r : testsupport::Accesses(boot.trace, Dir::Write, "io:0x70/8")) polls += r.value == 0x8A;
  EXPECT_EQ(polls, 500u + 2u);  // the poll, then the two restart writes of register A
  // 500 stalls of 3 ms are 1,500,000,000 ns, a lower bound for the simulated length of the boot.
  EXPECT_GE(boot.endNs - boot.startNs, 1'500'000'000u);
  EXPECT_EQ(b.Get("cmos:0x07"), 0x15u);
  EXPECT_EQ(b.Get("cmos:0x04"), 0x09u);
  EXPECT_EQ(b.Get("cmos:0x0a") & 0x7F, 0x26u);
  const auto writes = CmosWrites(boot);
  // The six writes of the lost-power repair without the two that invalidate day and hours.
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0], (std::pair<std::uint64_t, std::uint64_t>{0x8A, 0x66}));
}

TEST(AfterPowerLoss, OptionZeroKeepsThePlatformOff) {
  for (unsigned option : {0u, 1u, 2u}) {
    // Bit 0 starts set, so options 1 and 2 have to clear it, while option 0 has to leave it set at
    // the end.
    const auto b = BootBoard(Board({SetupVar({{501, {option}}})}, {{"init", {{"cfg:00:1f.0+0xa4/16", "0x0001"}}}}));
    EXPECT_EQ(b.Get("cfg:00:1f.0+0xa4/16") & 1, option == 0 ? 1u : 0u) << option;
  }
}

TEST(StalePowerState, PowerFailureClearsStatusAndSleepType) {
  // 0x0202 holds the two power-failure flags, bits 1 and 9. In PM1 control, bits 10 to 12 are the
  // sleep type, so 0x1C01 is a full sleep type field plus bit 0, which has to survive.
  const Json extra = {{"hub", {{"acpi", {{"pm1_status", "0x0000"}, {"pm1_control", "0x00001c01"}}}}},
                      {"init", {{"cfg:00:1f.0+0xa4/16", "0x0202"}, {"cfg:00:1f.0+0xa2/16", "0x0082"}}}};
  const auto b = BootBoard(NoVariables(extra));
  const auto& boot = b.boots.at(0);
  EXPECT_EQ(b.Get("cfg:00:1f.0+0xa4/16") & 0x0202, 0u);          // written back: cleared by the ones
  // PM1 status bits are cleared by writing ones. Power button override (bit 11) and wake status
  // (bit 15) go out as two separate writes, and the comparison fixes their order and number.
  EXPECT_EQ(WritesTo(boot, "io:0x1800/16"), (std::vector<std::uint64_t>{0x0800, 0x8000}));
  EXPECT_EQ(b.Get("io:0x1804/16"), 0x0001u);                       // sleep type cleared, the rest kept
  EXPECT_EQ(b.Get("cfg:00:1f.0+0xa2/8"), 0x80u);                   // bit 1 cleared, bit 7 kept
}

TEST(StalePowerState, PowerButtonOverrideAloneAlsoCounts) {
  // The power-failure flags are not seeded here; bit 11 of PM1 status is the only trigger.
  const Json extra = {{"hub", {{"acpi", {{"pm1_status", "0x0800"}, {"pm1_control", "0x00001400"}}}}}};
  const auto b = BootBoard(NoVariables(extra));
  EXPECT_EQ(b.Get("io:0x1800/16") & 0x0800, 0u);
  EXPECT_EQ(b.Get("io:0x1804/16") & 0x1C00, 0u);
}

TEST(StalePowerState, ACleanPlatformIsNotWritten) {
  // The boot outcome is copied out by value, because the board result it comes from is a temporary
  // that ends with this statement.
  const auto boot = BootBoard(NoVariables()).boots.at(0);
  EXPECT_TRUE(WritesTo(boot, "io:0x1800/16").empty());
  EXPECT_TRUE(WritesTo(boot, "io:0x1804/16").empty());
  EXPECT_TRUE(WritesTo(boot, "cfg:00:1f.0+0xa2/8").empty());
}

// Event enables off, by series; PM1 enable kept on an S3 resume.
struct EventCase {
  const char* name;
  const char* deviceId;
  bool s3;
  // Each location here must be written exactly once, and each one in the next list not at all.
  std::vector<std::string> written;
  std::vector<std::string> untouched;
};
class EventEnables : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventEnables, ClearedAtTheHubsRegisters) {
  const EventCase& c = GetParam();
  Json extra = Hub(c.deviceId);
  // Wake status with sleep type 5 (0x1400) makes this an S3 resume. The nonzero PM1 enable value
  // has to be found intact afterwards.
  if (c.s3) extra = Merge(extra, {{"hub", {{"acpi", {{"pm1_status", "0x8000"}, {"pm1_control", "0x1400"}, {"pm1_enable", "0x0120"}}}}}});
  const auto b = BootBoard(NoVariables(extra));
  const auto& boot = b.boots.at(0);
  for (const auto& loc : c.written) EXPECT_EQ(WritesTo(boot, loc).size(), 1u) << loc;
  for (const auto& loc : c.untouched) EXPECT_TRUE(WritesTo(boot, loc).empty()) << loc;
  if (c.s3) EXPECT_EQ(b.Get("io:0x1802/16"), 0x0120u);
}

// The hub 0x1234 belongs to neither series and is expected to use the series 1 addresses.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventEnables,
    ::testing::Values(
        EventCase{"series1", "0x8c44", false, {"io:0x1802/16", "io:0x1828/32", "io:0x182c/32", "io:0x183a/16"},
                  {"io:0x189c/32", "io:0x1c50/32"}},
        EventCase{"series1_s3", "0x8c44", true, {"io:0x1828/32", "io:0x182c/32", "io:0x183a/16"}, {"io:0x1802/16"}},
        EventCase{"series2", "0x9c43", false, {"io:0x1802/16", "io:0x189c/32", "io:0x1c50/32"},
                  {"io:0x1828/32", "io:0x182c/32", "io:0x183a/16"}},
        EventCase{"series2_s3", "0x9c43", true, {"io:0x189c/32", "io:0x1c50/32"}, {"io:0x1802/16"}},
        EventCase{"other", "0x1234", false, {"io:0x1802/16", "io:0x1828/32", "io:0x182c/32", "io:0x183a/16"},
                  {"io:0x189c/32"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace board_early_test
