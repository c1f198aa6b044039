#include <gtest/gtest.h>

#include "firmware/platform/pm_timer_delay.h"
#include "sim/hw/devices/acpi_block.h"
#include "tests/support/sim_fixture.h"

using namespace testsupport;
using sim::hw::Dir;

namespace {
// The ACPI block decoded at 0x1800, as the board module leaves it.
constexpr const char* kAcpiAt1800 = R"({"init": {"cfg:00:1f.0+0x40/32": "0x1801", "cfg:00:1f.0+0x44/8": "0x80"}})";
using Cfg = pci::Port;

std::uint32_t Ticks(std::uint64_t fromNs, std::uint64_t toNs) {
  return (sim::hw::AcpiBlock::PmTimerAt(toNs) - sim::hw::AcpiBlock::PmTimerAt(fromNs)) & 0xFFFFFF;
}
}  // namespace

TEST(DelayMicroseconds, ZeroReturnsWithoutTouchingTheTimer) {
  MachineFixture fx(kAcpiAt1800);
  const auto& trace = fx.Run([] { EXPECT_EQ(fwlib::DelayMicroseconds<Cfg>(0), EFI_SUCCESS); });
  EXPECT_TRUE(trace.empty());
}

TEST(DelayMicroseconds, ReadsTheTimerAtPmBasePlus8) {
  MachineFixture fx(kAcpiAt1800);
  const auto trace = fx.Run([] { EXPECT_EQ(fwlib::DelayMicroseconds<Cfg>(10), EFI_SUCCESS); });
  const auto reads = Accesses(trace, Dir::Read, "io:0x1808/32");
  ASSERT_FALSE(reads.empty());
  // PMBASE itself comes through the configuration mechanism the module chose.
  ASSERT_FALSE(Accesses(trace, Dir::Read, "cfg:00:1f.0+0x40/16").empty());
  EXPECT_EQ(Accesses(trace, Dir::Write, "io:0xcf8/32").size(), 1u);
}

TEST(DelayMicroseconds, WaitsAtLeastTheTicksAskedFor) {
  // n us is n * 358 / 100 ticks, plus one: 1 us waits for at least 4 ticks.
  for (std::uint32_t us : {1u, 2u, 50u, 1000u, 20000u}) {
    MachineFixture fx(kAcpiAt1800);
    std::uint64_t firstRead = 0, lastRead = 0;
    const auto trace = fx.Run([&] { EXPECT_EQ(fwlib::DelayMicroseconds<Cfg>(us), EFI_SUCCESS); });
    const auto reads = Accesses(trace, Dir::Read, "io:0x1808/32");
    ASSERT_FALSE(reads.empty());
    firstRead = reads.front().timeNs;
    lastRead = reads.back().lastTimeNs;
    const std::uint32_t wanted = us * 358 / 100 + 1;
    EXPECT_GE(Ticks(firstRead, lastRead), wanted) << us << " us";
    // ... and not much more: one timer read past the end at most.
    EXPECT_LE(Ticks(firstRead, lastRead), wanted + 3) << us << " us";
  }
}

TEST(DelayMicroseconds, CountsOneWrapPerCarryIntoBit24) {
  // Start just below the wrap, wait past it: the counter goes round once.
  MachineFixture fx(kAcpiAt1800);
  const std::uint64_t tickNs = 1'000'000'000ull / 3'579'545;
  const std::uint64_t target = 0xFFFF00ull * 1'000'000'000ull / 3'579'545;
  fx.M().Clock().Advance(target);
  const std::uint64_t start = fx.M().Clock().NowNs();
  fx.Run([] { EXPECT_EQ(fwlib::DelayMicroseconds<Cfg>(5000), EFI_SUCCESS); });  // 17900 ticks: crosses 0xFFFFFF
  const std::uint64_t elapsed = fx.M().Clock().NowNs() - start;
  EXPECT_GE(elapsed, 17901 * tickNs);
  EXPECT_LT(elapsed, 5000 * 1000 + 20000);
}

TEST(DelayMicroseconds, LongDelaysStayLong) {
  // 20 s: the tick count no longer fits 32 bits; the wait must still last 20 s.
  MachineFixture fx(R"({"init": {"cfg:00:1f.0+0x40/32": "0x1801", "cfg:00:1f.0+0x44/8": "0x80"},
                        "timing": {"io_ns": 20000, "watchdog_ms": 100000}})");
  fx.M().Tracer().SetRecording(false);
  const std::uint64_t start = fx.M().Clock().NowNs();
  fx.Run([] { EXPECT_EQ(fwlib::DelayMicroseconds<Cfg>(20'000'000), EFI_SUCCESS); });
  const double seconds = double(fx.M().Clock().NowNs() - start) / 1e9;
  EXPECT_NEAR(seconds, 20.0, 0.01);
}

// A timer that does not count: the delay ends after its read budget, in proportion to the time
// asked (4 reads a microsecond plus 64), says so, and reads nothing but the timer port.
struct DeadTimerCase {
  const char* what;
  const char* fault;  // a fault entry of the board
  std::uint32_t us;
};
class DeadTimer : public ::testing::TestWithParam<DeadTimerCase> {};

TEST_P(DeadTimer, EndsWithinItsReadBudgetAndSaysSo) {
  const auto& c = GetParam();
  MachineFixture fx(std::string(R"({"init": {"cfg:00:1f.0+0x40/32": "0x1801", "cfg:00:1f.0+0x44/8": "0x80"},
                        "faults": [)") + c.fault + "]}");
  fx.M().Tracer().SetRecording(false);
  EFI_STATUS status = EFI_SUCCESS;
  fx.Run([&] { status = fwlib::DelayMicroseconds<Cfg>(c.us); });
  EXPECT_EQ(status, EFI_DEVICE_ERROR);
  // PMBASE, then exactly the budget of timer reads: 4 x us + 64.
  EXPECT_EQ(fx.M().Tracer().Reads(), 1u + 4u * c.us + 64u);
  EXPECT_EQ(fwlib::TimerReadBudget(c.us), 4ull * c.us + 64);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeadTimer,
    ::testing::Values(DeadTimerCase{"all_ones_1us", R"({"loc": "io:0x1808/32", "kind": "all_ones"})", 1},
                      DeadTimerCase{"all_ones_100us", R"({"loc": "io:0x1808/32", "kind": "all_ones"})", 100},
                      DeadTimerCase{"all_ones_10ms", R"({"loc": "io:0x1808/32", "kind": "all_ones"})", 10000},
                      DeadTimerCase{"device_error", R"({"loc": "io:0x1808/32", "kind": "error"})", 1000}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DelayMicroseconds, AStuckTimerEndsWithinTheBudgetOfALongDelay) {
  // 1 s asked of a timer that fails every read: the delay gives up after 4,000,064 reads, 2 s of
  // virtual time at the model's 500 ns a read.
  MachineFixture fx(R"({"init": {"cfg:00:1f.0+0x40/32": "0x1801", "cfg:00:1f.0+0x44/8": "0x80"},
                        "faults": [{"loc": "io:0x1808/32", "kind": "error"}]})");
  fx.M().Tracer().SetRecording(false);
  EFI_STATUS status = EFI_SUCCESS;
  fx.Run([&] { status = fwlib::DelayMicroseconds<Cfg>(1'000'000); });
  EXPECT_EQ(status, EFI_DEVICE_ERROR);
  EXPECT_EQ(fx.M().Tracer().Reads(), 1u + 4'000'064u);
}

// An ACPI base that cannot be decoding gives no timer: no port is read at all, and the delay says
// so at once. All ones (a configuration read nobody answered) would otherwise make port 0x0004.
struct NoTimerCase {
  const char* what;
  const char* board;
};
class NoTimer : public ::testing::TestWithParam<NoTimerCase> {};

TEST_P(NoTimer, ReadsNoPortAndReturnsUnsupported) {
  MachineFixture fx(GetParam().board);
  EFI_STATUS status = EFI_SUCCESS;
  const auto trace = fx.Run([&] { status = fwlib::DelayMicroseconds<Cfg>(1000); });
  EXPECT_EQ(status, EFI_UNSUPPORTED);
  for (const auto& r : trace) {
    if (r.space == sim::hw::Space::Io) EXPECT_TRUE(r.address == 0xCF8 || r.address == 0xCFC || r.address == 0xCFE) << r.address;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bases, NoTimer,
    ::testing::Values(NoTimerCase{"all_ones", R"({"faults": [{"loc": "cfg:00:1f.0+0x40/16", "kind": "all_ones"}]})"},
                      NoTimerCase{"zero", R"({"init": {"cfg:00:1f.0+0x40/32": "0x0000"}})"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(PmTimerBlock, OnlyAValueTheRegisterCanHoldIsABase) {
  EXPECT_EQ(fwlib::PmTimerBlock(0x1801), 0x1800);
  EXPECT_EQ(fwlib::PmTimerBlock(0xFF81), 0xFF80);  // the highest block: the timer at 0xFF88
  EXPECT_EQ(fwlib::PmTimerBlock(0xFFFF), 0);       // nobody answered
  EXPECT_EQ(fwlib::PmTimerBlock(0x0001), 0);       // no base
  EXPECT_EQ(fwlib::PmTimerBlock(0x0000), 0);
  EXPECT_EQ(fwlib::PmTimerBlock(0x1800), 0x1800);  // the I/O-space flag does not matter
  EXPECT_EQ(fwlib::PmTimerBlock(0x1841), 0);       // bits 6:1 read 0 on the hardware
  EXPECT_EQ(fwlib::PmTimerBlock(0x1803), 0);
}
