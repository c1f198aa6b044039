// The verbs built on top of Read and Write, the row loop and the wait options, on a recording bus:
// what each writes, in which order, and what it leaves out.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/register_access.h"
#include "firmware/platform/register_rows.h"

namespace {

// One bus access. The width is part of the comparison, so a register written with the right value
// but the wrong size fails a test.
struct Access {
  char dir;  // 'r' or 'w'
  std::uint32_t address;
  unsigned bytes;
  std::uint32_t value;
  bool operator==(const Access&) const = default;
};

// Plain storage that records every access; a test owns one at a time.
struct Recorder {
  // Each cell holds a whole value under its exact address. Accesses of different widths to
  // neighbouring addresses do not overlap here, unlike bytes in real memory.
  std::map<std::uint32_t, std::uint32_t> cells;
  std::vector<Access> log;
  std::vector<Access> Writes() const {
    std::vector<Access> w;
    for (const auto& a : log)
      if (a.dir == 'w') w.push_back(a);
    return w;
  }
};
// RecordingBus has only static functions, so they reach the current test's recorder through this
// pointer. The fixture sets it before each test and clears it afterwards; a bus access outside
// that time would dereference null.
Recorder* g_bus = nullptr;

struct RecordingBus {
  using Address = std::uint32_t;
  template <class T>
  static T Read(Address a) {
    // A cell that was never set reads as 0, because the map creates it on first use. A wider
    // stored value is cut to the width of T.
    const T v = static_cast<T>(g_bus->cells[a]);
    g_bus->log.push_back({'r', a, sizeof(T), v});
    return v;
  }
  template <class T>
  static void Write(Address a, T v) {
    g_bus->cells[a] = v;
    g_bus->log.push_back({'w', a, sizeof(T), v});
  }
};
using Bus = reg::Verbs<RecordingBus>;

class Verbs : public ::testing::Test {
 protected:
  void SetUp() override { g_bus = &bus; }
  void TearDown() override { g_bus = nullptr; }
  Recorder bus;
};

constexpr regs::Reg16 kControl{0x04};
constexpr regs::Field16 kSpeed{0x000F};

TEST_F(Verbs, UpdateIfDifferentWritesOnlyAChangeAndSaysSo) {
  bus.cells[0x104] = 0x1232;
  // The mask clears the speed field and the last argument fills it: 0x1232 with 2 stays 0x1232, so
  // nothing is written. With 1, below, it becomes 0x1231 at 0x100 + 0x04.
  EXPECT_FALSE(Bus::UpdateIfDifferent(0x100, kControl, static_cast<std::uint16_t>(~kSpeed.Mask), std::uint16_t{2}));
  EXPECT_TRUE(bus.Writes().empty());
  EXPECT_TRUE(Bus::UpdateIfDifferent(0x100, kControl, static_cast<std::uint16_t>(~kSpeed.Mask), std::uint16_t{1}));
  ASSERT_EQ(bus.Writes().size(), 1u);
  EXPECT_EQ(bus.Writes()[0], (Access{'w', 0x104, 2, 0x1231}));
  // One read decides and is the read of the read-modify-write.
  EXPECT_EQ(bus.log.size(), 3u);
}

TEST_F(Verbs, WhileChangedRestoresOrClosesAfterTheStep) {
  struct Case {
    const char* name;
    std::uint16_t before;
    Bus::ChangeWrite write;
    Bus::Change<std::uint16_t> after;
    std::vector<std::uint32_t> written;  // values written to the register, in order
  };
  // A change is an AND mask followed by OR bits. The closing change is applied to the value saved
  // at the start, not to the current one: in the first case 0x0001 is opened as 0x0003 and
  // {0xFFFF, 0} brings back 0x0001. In the second, Always writes 0x0003 although it was already
  // there, and the mask 0xFFFD then clears bit 1. WhenDifferent drops only the opening write; the
  // closing one is still made.
  const Case cases[] = {
      {"restored as found", 0x0001, Bus::ChangeWrite::Always, {0xFFFF, 0}, {0x0003, 0x0001}},
      {"closed whatever it was", 0x0003, Bus::ChangeWrite::Always, {0xFFFD, 0}, {0x0003, 0x0001}},
      {"change skipped when already so", 0x0002, Bus::ChangeWrite::WhenDifferent, {0xFFFF, 0}, {0x0002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears cells and log between cases. g_bus stays valid because the recorder itself is
    // assigned to, not replaced.
    bus = {};
    bus.cells[0x40] = c.before;
    bool ranInside = false;
    const std::uint16_t saved = Bus::WhileChanged(
        0x40u, Bus::Change<std::uint16_t>{0xFFFF, 0x0002},
        [&] {
          ranInside = true;
          EXPECT_EQ(bus.cells[0x40] & 0x2, 0x2u) << "the change holds while the step runs";
          Bus::Write<std::uint16_t>(0x80, 0x55);
        },
        c.after, c.write);
    EXPECT_TRUE(ranInside);
    EXPECT_EQ(saved, c.before);
    std::vector<std::uint32_t> written;
    // The step's own write to 0x80 is left out, so only the opening and closing writes are
    // compared.
    for (const auto& w : bus.Writes())
      if (w.address == 0x40) written.push_back(w.value);
    EXPECT_EQ(written, c.written);
  }
}

TEST_F(Verbs, FieldsReadAndWriteInPlace) {
  constexpr regs::Reg32 kStraps{0xE0};
  constexpr regs::Field32 kCount{0x18};
  bus.cells[0xE0] = 0xFFFFFFF7;  // bits 4:3 = 2
  EXPECT_EQ(Bus::ReadField(0, kStraps, kCount), 2u);
  // Field values are given unshifted: 1 lands in bit 3 while bit 4 is cleared, turning 0xF7 in the
  // low byte into 0xEF.
  Bus::WriteField(0, kStraps, kCount, 1);
  EXPECT_EQ(bus.cells[0xE0], 0xFFFFFFEFu);
  Bus::WriteField(0, kStraps, kCount, 7);  // too wide for the field: only its bits change
  EXPECT_EQ(bus.cells[0xE0], 0xFFFFFFFFu);
}

TEST_F(Verbs, RowsApplyInOrderByTheirConditions) {
  using fwlib::RowWhen;
  // Static, so that the strap reader below can use them without capturing. Both are assigned again
  // on entry because statics keep their values if the test runs more than once in a process.
  static std::uint8_t strap = 0;
  strap = 0x10;
  static int strapReads = 0;
  strapReads = 0;
  constexpr fwlib::RegisterRow rows[] = {
      fwlib::WriteRow(8, 0x01, 0xA1),
      fwlib::WriteRow(16, 0x02, 0xB2, RowWhen::Series8C),
      fwlib::WriteRow(16, 0x04, 0xC3, RowWhen::Series9C),
      fwlib::AndThenOrRow(32, 0x08, 0xFFFF0000, 0x1234, RowWhen::NotSeries9C),
      fwlib::WhileStrapClear(0x10, fwlib::OrRow(8, 0x0C, 0x01)),
      fwlib::WhileStrapClear(0x20, fwlib::OrRow(8, 0x0C, 0x02)),
      fwlib::ReadRow(32, 0x08),
  };
  bus.cells[0x108] = 0xABCD9999;
  fwlib::ApplyRows<Bus>(rows, 0x100, fwlib::RowContext{fwlib::HubSeries8C, [] {
                                                         ++strapReads;
                                                         return strap;
                                                       }});
  // Row offsets are added to the base 0x100. The series 9C row is absent, and the AND-then-OR row
  // turns 0xABCD9999 into 0xABCD1234. With the strap at 0x10, the row that needs bit 0x10 clear is
  // skipped, while the one that needs 0x20 clear ORs 0x02 into an empty cell.
  const std::vector<Access> expected = {
      {'w', 0x101, 1, 0xA1}, {'w', 0x102, 2, 0xB2}, {'w', 0x108, 4, 0xABCD1234}, {'w', 0x10C, 1, 0x02}};
  EXPECT_EQ(bus.Writes(), expected);
  EXPECT_EQ(strapReads, 2) << "the strap is read afresh for each row that depends on it";
  EXPECT_EQ(bus.log.back(), (Access{'r', 0x108, 4, 0xABCD1234})) << "a read row reads, last";

  // Without a strap reader a strap row does not apply; another series takes its own rows.
  bus = {};
  // A bare series serves as a context with no strap reader. The NotSeries9C row drops out as well,
  // leaving two writes.
  fwlib::ApplyRows<Bus>(rows, 0, fwlib::HubSeries9C);
  const std::vector<Access> series9C = {{'w', 0x01, 1, 0xA1}, {'w', 0x04, 2, 0xC3}};
  EXPECT_EQ(bus.Writes(), series9C);
}

TEST(PollUntil, AfterADelayFailsTheWaitCountsItsPollsAlone) {
  // The delay fails on its second call (a timer found dead): no third call, every poll still made.
  int delays = 0, polls = 0;
  // The condition never holds; it only counts its evaluations. The bound is 5 polls with 10 us
  // asked of each delay.
  const fwlib::WaitResult r = fwlib::PollUntil([&] { return ++polls < 0; }, 5, 10, [&](std::uint32_t) -> EFI_STATUS {
    return ++delays >= 2 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  });
  EXPECT_EQ(polls, 5);
  EXPECT_EQ(delays, 2);
  EXPECT_TRUE(r.TimedOut);
  EXPECT_TRUE(r.TimerFailed);
  EXPECT_EQ(r.WaitedUs, 10u) << "only the delay that measured its time counts";
  // A working delay, and one that returns nothing, leave TimerFailed clear.
  const auto ok = fwlib::PollUntil([] { return false; }, 3, 10, [](std::uint32_t) { return EFI_SUCCESS; });
  EXPECT_FALSE(ok.TimerFailed);
  EXPECT_EQ(ok.WaitedUs, 30u);
  // The delay callback may return void, in which case there is no status that could report a
  // failed timer.
  const auto plain = fwlib::PollUntil([] { return false; }, 3, 10, [](std::uint32_t) {});
  EXPECT_FALSE(plain.TimerFailed);
}

TEST(PollUntil, TheDelaySitsWhereTheOptionSays) {
  struct Case {
    const char* name;
    fwlib::PollOptions options;
    int holdsAt;  // the evaluation (1-based) from which the condition holds; 0: never
    std::vector<std::string> expected;
    bool TimedOut;
  };
  // With a bound of 3, these lists fix where each delay falls. By default a failed last poll is
  // still followed by a delay, so running out costs three delays. AfterEveryPoll delays even after
  // the poll that succeeded. In the last case the third poll holds, yet the wait counts as timed
  // out because LastPollDecides is false.
  const Case cases[] = {
      {"after failed polls", {}, 3, {"poll", "delay", "poll", "delay", "poll"}, false},
      {"before every poll", {.Delay = fwlib::DelayAt::BeforeEveryPoll}, 2, {"delay", "poll", "delay", "poll"}, false},
      {"after every poll", {.Delay = fwlib::DelayAt::AfterEveryPoll}, 2, {"poll", "delay", "poll", "delay"}, false},
      {"bound runs out", {}, 0, {"poll", "delay", "poll", "delay", "poll", "delay"}, true},
      {"last poll does not decide",
       {.Delay = fwlib::DelayAt::BeforeEveryPoll, .LastPollDecides = false},
       3,
       {"delay", "poll", "delay", "poll", "delay", "poll"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> events;
    int n = 0;
    const fwlib::WaitResult r = fwlib::PollUntil(
        [&] {
          events.push_back("poll");
          // A holdsAt of 0 short-circuits to false, so the condition never holds and the bound
          // must end the wait.
          return c.holdsAt != 0 && ++n >= c.holdsAt;
        },
        3, 10, [&](std::uint32_t us) {
          EXPECT_EQ(us, 10u);
          events.push_back("delay");
        },
        c.options);
    EXPECT_EQ(events, c.expected);
    EXPECT_EQ(r.TimedOut, c.TimedOut);
    std::uint32_t delays = 0;
    for (const auto& e : events) delays += e == "delay";
    // The reported time is the sum of the delays made, wherever they sit: two delays of 10 us give
    // 20, three give 30.
    EXPECT_EQ(r.WaitedUs, 10 * delays);
  }
}

}  // namespace
