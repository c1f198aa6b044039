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
  const auto& trace = fx.Run([] { fwlib::DelayMicroseconds<Cfg>(0); });
  EXPECT_TRUE(trace.empty());
}

TEST(DelayMicroseconds, ReadsTheTimerAtPmBasePlus8) {
  MachineFixture fx(kAcpiAt1800);
  const auto trace = fx.Run([] { fwlib::DelayMicroseconds<Cfg>(10); });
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
    const auto trace = fx.Run([&] { fwlib::DelayMicroseconds<Cfg>(us); });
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
  fx.Run([] { fwlib::DelayMicroseconds<Cfg>(5000); });  // 17900 ticks: crosses 0xFFFFFF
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
  fx.Run([] { fwlib::DelayMicroseconds<Cfg>(20'000'000); });
  const double seconds = double(fx.M().Clock().NowNs() - start) / 1e9;
  EXPECT_NEAR(seconds, 20.0, 0.01);
}

TEST(DelayMicroseconds, ADeadTimerEndsTheWaitInsteadOfHanging) {
  MachineFixture fx(R"({"init": {"cfg:00:1f.0+0x40/32": "0x1801", "cfg:00:1f.0+0x44/8": "0x80"},
                        "faults": [{"loc": "io:0x1808/32", "kind": "all_ones"}]})");
  fx.M().Tracer().SetRecording(false);
  fx.Run([] { fwlib::DelayMicroseconds<Cfg>(100); });
  EXPECT_EQ(fx.M().Tracer().Reads(), 2u + fwlib::kStuckTimerReadings);  // PMBASE, then the timer
}
