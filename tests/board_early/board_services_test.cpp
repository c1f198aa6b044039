// The services the module publishes, called the way their consumers call them.
#include "tests/board_early/board_early_support.h"

#include "firmware/board_early/board_early_entry.h"
#include "firmware/board_early/board_services.h"
#include "firmware/board_early/boot_mode.h"
#include "firmware/include/guids.h"
#include "sim/foundation/change_guard_model.h"
#include "sim/hw/boot_end.h"

namespace board_early_test {
namespace {

using sim::hw::Dir;
using testsupport::Accesses;

// A platform with the hub's windows where the module opens them.
class Services : public ::testing::Test {
 protected:
  // The tests call the services without running the module's entry, so the windows are opened
  // here. 0xF0 places the chipset registers at 0xFED1C000 (0xFED1F418 below is offset 0x3418), and
  // 0x40 with 0x44 places the ACPI block at 0x1800: timer at 0x1808, SMI enable at 0x1830, SMI
  // status at 0x1834.
  explicit Services(const std::string& board = NoVariables()) : fx_(board) {
    fx_.Set("cfg:00:1f.0+0xf0/32", 0xFED1C001);
    fx_.Set("cfg:00:1f.0+0x40/16", 0x1800);
    fx_.Set("cfg:00:1f.0+0x44/8", 0x80);
  }
  PeiServicesPtr S() { return fx_.Services(); }
  testsupport::MachineFixture fx_;
};

// Fractions are dropped: 1 us is 3.58 ticks and gives 3. The last value is larger than 24 bits can
// hold, so the result must not be cut to the counter's width.
TEST(StallTicks, ThreePointFiveEightPerMicrosecond) {
  EXPECT_EQ(board_early::PmTimerTicks(0), 0u);
  EXPECT_EQ(board_early::PmTimerTicks(1), 3u);
  EXPECT_EQ(board_early::PmTimerTicks(100), 358u);
  EXPECT_EQ(board_early::PmTimerTicks(5'000'000), 17'900'000u);  // one wrap plus 1,122,784
}

// Checks both bounds against simulated time. For 3000 us the stall must take between 3,000,000 and
// 3,023,000 ns.
TEST_F(Services, StallWaitsAtLeastItsTime) {
  for (UINTN us : {0u, 1u, 3000u, 500000u}) {
    const std::uint64_t start = fx_.M().Clock().NowNs();
    const auto& trace = fx_.Run([&] { EXPECT_EQ(board_early::kStallPpi.Stall(S(), &board_early::kStallPpi, us), 0u); });
    EXPECT_GE(fx_.M().Clock().NowNs() - start, std::uint64_t(us) * 1000) << us;
    // Not much more: within 20 us plus 0.1 %.
    EXPECT_LE(fx_.M().Clock().NowNs() - start, std::uint64_t(us) * 1001 + 20'000) << us;
    // The timer at 0x1800 + 8 is the one location a stall may touch.
    for (const auto& r : trace) EXPECT_EQ(r.Loc(), testsupport::Loc("io:0x1808/32"));
    // One trace record can stand for several identical reads, so the record count alone would not
    // prove a single read; `repeat` has to be 1 as well.
    if (us == 0) {
      ASSERT_EQ(trace.size(), 1u);
      EXPECT_EQ(trace[0].repeat, 1u);  // one timer read
    }
  }
  EXPECT_EQ(board_early::kStallPpi.Resolution, 1u);
}

// Stalls longer than one turn of the 24-bit counter (about 4.69 s) count its wraps. Slow I/O
// keeps the number of timer reads small.
class LongStall : public Services {
 protected:
  // At 20 us per port access, a 5 s stall needs about 250,000 timer reads.
  LongStall() : Services(NoVariables({{"timing", {{"io_ns", 20000}}}})) {}
};

// 5,000,000 us is one wrap plus 1,122,784 ticks; a stall that ignored wraps would end after about
// 0.31 s. 12,000,000 us is 42,960,000 ticks, two wraps plus 9,405,568, so one remembered wrap is
// not enough either. The 60 us of slack equals three of the slow port accesses.
TEST_F(LongStall, CountsTheWrapsOfTheCounter) {
  for (UINTN us : {5'000'000u, 12'000'000u}) {
    const std::uint64_t start = fx_.M().Clock().NowNs();
    fx_.Run([&] { static_cast<void>(board_early::kStallPpi.Stall(S(), &board_early::kStallPpi, us)); });
    const std::uint64_t took = fx_.M().Clock().NowNs() - start;
    EXPECT_GE(took, std::uint64_t(us) * 1000) << us;
    EXPECT_LE(took, std::uint64_t(us) * 1001 + 60'000) << us;
  }
}

// The wrap time is 2^24 ticks at 3,579,545 Hz, about 4.687 s, rounded up to a whole nanosecond by
// adding the divisor less one.
TEST_F(Services, StallAcrossTheCountersWrap) {
  // Start just before the 24-bit counter wraps.
  const std::uint64_t wrapNs = (0x1000000ull * 1'000'000'000ull + 3'579'544) / 3'579'545;
  // Leaves the clock 50 us short of the wrap, so the 200 us stall crosses it about a quarter of
  // the way in. The subtraction is unsigned and needs the clock to be earlier than that point.
  fx_.M().Clock().Advance(wrapNs - fx_.M().Clock().NowNs() - 50'000);
  const std::uint64_t start = fx_.M().Clock().NowNs();
  fx_.Run([&] { static_cast<void>(board_early::kStallPpi.Stall(S(), &board_early::kStallPpi, 200)); });
  EXPECT_GE(fx_.M().Clock().NowNs() - start, 200'000u);
  EXPECT_LE(fx_.M().Clock().NowNs() - start, 220'000u);
}

// Uses the bare fixture, because the Services constructor would open the ACPI block and bring the
// timer to life. The bound here is loose, 1,048,578 reads; the next test pins the exact number.
TEST(StallOnADeadTimer, EndsInsteadOfHanging) {
  // No ACPI decode at all: the timer reads all ones and never moves.
  testsupport::MachineFixture fx(NoVariables());
  const auto& trace = fx.Run([&] { static_cast<void>(board_early::kStallPpi.Stall(fx.Services(), &board_early::kStallPpi, 100000)); });
  std::uint64_t reads = 0;
  for (const auto& r : trace) reads += r.repeat;
  EXPECT_LE(reads, (1u << 20) + 2);
}

TEST(StallOnADeadTimer, EndsAfterItsReadBudgetAndSaysSo) {
  // The timer block does not decode: every read answers all ones. The stall makes exactly
  // 4 x n + 64 reads of the timer and no other access, and reports that no time was measured.
  // Even 0 us: a 32-bit all-ones start is no timer value (bits 31:24 of a live timer read 0), and
  // the target it gives lies 255 wraps away.
  for (UINTN us : {0u, 1u, 3000u, 100000u}) {
    SCOPED_TRACE(us);
    // A new machine for each length keeps the clock and trace of one stall out of the next.
    testsupport::MachineFixture fx(NoVariables());
    EFI_STATUS status = EFI_SUCCESS;
    const auto& trace = fx.Run([&] { status = board_early::kStallPpi.Stall(fx.Services(), &board_early::kStallPpi, us); });
    std::uint64_t reads = 0;
    for (const auto& r : trace) {
      EXPECT_EQ(sim::hw::FormatLocation(r.Loc()), "io:0x1808/32");
      reads += r.repeat;
    }
    // The budget grows with the request: 0 us gives 64 reads, 3000 us gives 12,064. The constant
    // 64 is what lets a zero stall end on a dead timer.
    EXPECT_EQ(reads, 4ull * us + 64);
    EXPECT_EQ(status, EFI_DEVICE_ERROR);
  }
}

// Compares the whole list of accesses, so an extra or reordered one fails. The SMI enable register
// must be updated before the command reaches port 0xB2, since that write is what raises the SMI.
// Port 0xED then gets a read, a write of the same command value and another read.
TEST_F(Services, TriggerSendsTheCommandAndRaisesTheSmi) {
  std::int8_t command = 0x5A;
  UINTN size = 1;
  const auto& trace = fx_.Run([&] {
    EXPECT_EQ(board_early::kSmmControlPpi.Trigger(S(), &board_early::kSmmControlPpi, &command, &size, 0, 0), 0u);
  });
  std::vector<std::string> locs;
  for (const auto& r : trace) locs.push_back(sim::hw::FormatLocation(r.Loc()) + (r.dir == Dir::Write ? " w" : " r"));
  const std::vector<std::string> expected = {"io:0x1830/8 r", "io:0x1830/8 w", "io:0x00b2/8 w",
                                             "io:0x00ed/8 r", "io:0x00ed/8 w", "io:0x00ed/8 r"};
  EXPECT_EQ(locs, expected);
  EXPECT_EQ(Accesses(trace, Dir::Write, "io:0xb2/8").at(0).value, 0x5Au);
  EXPECT_EQ(Accesses(trace, Dir::Write, "io:0xed/8").at(0).value, 0x5Au);
  EXPECT_EQ(fx_.Get("io:0x1830/32") & 0x20, 0x20u);
  EXPECT_EQ(fx_.Get("io:0x1834/32") & 0x20, 0x20u);  // APM status: the SMI was raised
}

TEST_F(Services, TriggerArguments) {
  // Runs one Trigger call, checks its status and the exact number of trace records, and returns
  // the writes to the command port. A count of 0 shows that bad arguments are refused before the
  // hardware is touched; 6 is the full sequence of the test above.
  auto trigger = [&](std::int8_t* buffer, UINTN* size, BOOLEAN periodic, EFI_STATUS want, std::size_t accesses) {
    const auto& trace = fx_.Run([&] {
      EXPECT_EQ(board_early::kSmmControlPpi.Trigger(S(), &board_early::kSmmControlPpi, buffer, size, periodic, 0), want);
    });
    EXPECT_EQ(trace.size(), accesses);
    return Accesses(trace, Dir::Write, "io:0xb2/8");
  };
  std::int8_t command = 0x11;
  UINTN two = 2, one = 1;
  // A size other than 1, a buffer without a size, and a periodic request are each refused. A null
  // size is accepted when the buffer is null too, as the last call shows.
  EXPECT_TRUE(trigger(&command, &two, 0, EFI_INVALID_PARAMETER, 0).empty());
  EXPECT_TRUE(trigger(&command, nullptr, 0, EFI_INVALID_PARAMETER, 0).empty());
  EXPECT_TRUE(trigger(&command, &one, 1, EFI_INVALID_PARAMETER, 0).empty());
  EXPECT_TRUE(trigger(nullptr, nullptr, 1, EFI_INVALID_PARAMETER, 0).empty());
  const auto sent = trigger(nullptr, nullptr, 0, EFI_SUCCESS, 6);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value, 0xFFu);  // no argument: 0xFF
}

// The status bit is cleared by writing 1 to it: 0x20 is written and the bit then reads 0.
TEST_F(Services, ClearEndsTheSmi) {
  fx_.Set("io:0x1834/32", 0x20);
  const auto& trace = fx_.Run([&] { EXPECT_EQ(board_early::kSmmControlPpi.Clear(S(), &board_early::kSmmControlPpi, 0), 0u); });
  EXPECT_EQ(Accesses(trace, Dir::Write, "io:0x1834/8").at(0).value, 0x20u);
  // A single write is the short path: the end of SMI bit reads back as set, so Clear has no need
  // to cycle the global enable.
  EXPECT_EQ(Accesses(trace, Dir::Write, "io:0x1830/8").size(), 1u);  // end of SMI set, and it stuck
  EXPECT_EQ(fx_.Get("io:0x1830/8") & 0x2, 0x2u);
  EXPECT_EQ(fx_.Get("io:0x1834/32") & 0x20, 0u);
  EXPECT_EQ(fx_.Run([&] { EXPECT_EQ(board_early::kSmmControlPpi.Clear(S(), &board_early::kSmmControlPpi, 1), EFI_INVALID_PARAMETER); })
                .size(),
            0u);
}

class ServicesEosNotSticking : public Services {
 protected:
  // On this board the end of SMI bit does not stay set, which drives Clear into its longer path.
  ServicesEosNotSticking() : Services(NoVariables({{"hub", {{"acpi", {{"end_of_smi_sticks", false}}}}}})) {}
};

// Starts with the global enable (bit 0) on. Clear writes 0x03 to add bit 1, finds it not set, then
// writes 0x00, 0x02 and 0x01. The last value is 0x01 and not 0x03 because each step builds on what
// the register reads back, and bit 1 has dropped again. Ending without bit 0 would leave SMIs
// disabled.
TEST_F(ServicesEosNotSticking, ClearCyclesTheGlobalEnableInOrder) {
  fx_.Set("io:0x1830/8", 0x01);
  const auto& trace = fx_.Run([&] { static_cast<void>(board_early::kSmmControlPpi.Clear(S(), &board_early::kSmmControlPpi, 0)); });
  // Set end of SMI, then: global enable off, end of SMI on, global enable on.
  std::vector<std::uint64_t> writes;
  for (const auto& r : Accesses(trace, Dir::Write, "io:0x1830/8")) writes.push_back(r.value);
  EXPECT_EQ(writes, (std::vector<std::uint64_t>{0x03, 0x00, 0x02, 0x01}));
  EXPECT_EQ(fx_.Get("io:0x1830/8") & 0x1, 0x1u);
}

// Bit 0 of `mask` asks for the primary channel and bit 1 for the secondary; the two flags are the
// expected enable bits.
struct ChannelCase {
  UINT8 mask;
  bool primary, secondary;
};
// Services is already a gtest Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class EnableChannels : public Services, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(EnableChannels, SetsUpBothControllersAndTheAskedChannels) {
  const ChannelCase& c = GetParam();
  // Bit 25 has to be cleared and bit 4 has to survive, which shows that the register is modified
  // and not overwritten.
  fx_.Set("mem:0xfed1f418/32", 0x02000010);  // second SATA controller disabled, another bit set
  // 0xE3 must become 0x03: the top three bits are cleared and the low two are kept.
  fx_.Set("cfg:00:1f.2+0x90/8", 0xE3);
  fx_.Run([&] { EXPECT_EQ(board_early::kAtaControllerPpi.EnableChannels(S(), &board_early::kAtaControllerPpi, c.mask), 0u); });
  EXPECT_EQ(fx_.Get("mem:0xfed1f418/32"), 0x00000010u);
  EXPECT_EQ(fx_.Get("cfg:00:1f.2+0x90/8"), 0x03u);
  EXPECT_EQ(fx_.Get("cfg:00:1f.2+0x09/8") & 0x05, 0u);  // both channels in compatibility mode
  EXPECT_EQ(fx_.Get("cfg:00:1f.2+0x04/16") & 1, 1u);
  EXPECT_EQ(fx_.Get("cfg:00:1f.2+0x92/16") & 0xF, 0xFu);
  EXPECT_EQ(fx_.Get("cfg:00:1f.5+0x92/16") & 0x3, 0x3u);
  EXPECT_EQ(fx_.Get("cfg:00:1f.5+0x04/16") & 1, 1u);
  // The low bits of an I/O base register are flags, bit 0 reading 1, so they are masked off before
  // the address is compared. These two bases are the command blocks published in AtaPortsPpi
  // below.
  EXPECT_EQ(fx_.Get("cfg:00:1f.5+0x10/32") & ~0x7u, 0x1400u);
  EXPECT_EQ(fx_.Get("cfg:00:1f.5+0x18/32") & ~0x7u, 0x1500u);
  // Bit 15 of 0x40 enables the primary channel and bit 15 of 0x42 the secondary, and both
  // controllers must agree. Mask 2, for example, leaves 0x40 off and turns 0x42 on in both.
  for (const char* ctl : {"cfg:00:1f.2+0x40/16", "cfg:00:1f.5+0x40/16"}) EXPECT_EQ((fx_.Get(ctl) >> 15) & 1, c.primary) << ctl;
  for (const char* ctl : {"cfg:00:1f.2+0x42/16", "cfg:00:1f.5+0x42/16"}) EXPECT_EQ((fx_.Get(ctl) >> 15) & 1, c.secondary) << ctl;
  // AtaPortsPpi on every call.
  const auto* ports = static_cast<const AtaPortsPpi*>(fx_.F().FindPpi(guids::kAtaPortsPpiGuid));
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(ports->Channel0CommandBlock, 0x1400);
  EXPECT_EQ(ports->Channel0ControlBlock, 0x1482);
  EXPECT_EQ(ports->Channel1CommandBlock, 0x1500);
  EXPECT_EQ(ports->Channel1ControlBlock, 0x1582);
  fx_.Run([&] { static_cast<void>(board_early::kAtaControllerPpi.EnableChannels(S(), &board_early::kAtaControllerPpi, c.mask)); });
  // Index 1 is the second instance: another call adds one beside the first instead of reusing it.
  EXPECT_NE(fx_.F().FindPpi(guids::kAtaPortsPpiGuid, 1), nullptr);
}

// These are the four combinations of the two mask bits. Mask 0 still has to set up the controllers
// and publish the ports.
INSTANTIATE_TEST_SUITE_P(Masks, EnableChannels,
                         ::testing::Values(ChannelCase{0, false, false}, ChannelCase{1, true, false},
                                           ChannelCase{2, false, true}, ChannelCase{3, true, true}));

// Boots a whole board to see the PPI installed, then checks the constant it is built from.
// 0x001F0300 packs bus 0, device 0x1F, function 3 and register 0, one byte each.
TEST(SmbusPolicy, DescribesTheControllerAndTheReservedAddresses) {
  const auto boot = testsupport::BootBoard(NoVariables()).boots.at(0);
  EXPECT_TRUE(Installed(boot, "SmbusPolicyPpi"));
  const SmbusPolicyPpi& p = board_early::kSmbusPolicyPpi;
  EXPECT_EQ(p.IoBase, 0x0580u);
  EXPECT_EQ(p.PciAddress, 0x001F0300u);
  // Stops the test on a wrong count, so that index 3 below is known to be within the list.
  ASSERT_EQ(p.ReservedAddressCount, 4);
  EXPECT_EQ(p.ReservedAddresses[0], 0xA0);
  EXPECT_EQ(p.ReservedAddresses[3], 0xA6);
  // The OR is zero only when each of the three bytes is zero.
  EXPECT_EQ(p.Reserved[0] | p.Reserved[1] | p.Reserved[2], 0);
  EXPECT_EQ(board_early::kMarkerPpi.Value, 1u);
}

// The reset service, called through the PPI the entry installed: the change guard first when it
// is there, then exactly 0x02 and 0x06 to the reset port.
class ResetService : public ::testing::TestWithParam<bool> {};

// The producers are started before the entry runs, so the guard, if the board has one, is already
// there. The PPI pointer is compared with the module's own function to be sure that the call below
// reaches it.
TEST_P(ResetService, WritesTheResetPortsWithOrWithoutTheChangeGuard) {
  const bool guard = GetParam();
  testsupport::MachineFixture fx(NoVariables({{"producers", {{"change_guard", {{"present", guard}}}}}}));
  fx.StartProducers();
  fx.Run([&] { static_cast<void>(BoardEarlyEntry(nullptr, fx.Services())); }, "BoardEarly");
  const auto* reset = static_cast<const EFI_PEI_RESET_PPI*>(fx.F().FindPpi(guids::kResetPpiGuid));
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->ResetSystem, &board_early::ResetSystem);
  try {
    // On the simulator a reset ends the boot by throwing BootEnded, so a normal return is a
    // failure. The actor name "consumer" separates this call from anything the entry did as
    // "BoardEarly".
    fx.Run([&] { reset->ResetSystem(fx.Services()); }, "consumer");
    ADD_FAILURE() << "ResetSystem returned";
  } catch (const sim::hw::BootEnded& e) {
    EXPECT_EQ(e.reason, sim::hw::EndReason::Reset);
  }
  // The exception leaves Run before it can hand back a trace, so the records are taken from the
  // tracer.
  const auto& trace = fx.M().Tracer().Records();
  std::vector<std::uint64_t> cf9;
  for (const auto& r : Accesses(trace, Dir::Write, "io:0xcf9/8")) cf9.push_back(r.value);
  // The two values differ in bit 2: the first write selects the reset with that bit low and the
  // second raises it, which triggers the reset. Their order therefore matters.
  EXPECT_EQ(cf9, (std::vector<std::uint64_t>{0x02, 0x06}));
  const auto* model = fx.Producer<sim::foundation::ChangeGuardModel>();
  // The model object exists even when the board says the guard is not present, so an empty call
  // list can be checked in that case too.
  ASSERT_NE(model, nullptr);
  std::vector<sim::foundation::ChangeGuardCall> byConsumer;
  for (const auto& c : model->Calls())
    if (c.by == "consumer") byConsumer.push_back(c);
  if (guard) {
    ASSERT_EQ(byConsumer.size(), 1u);
    EXPECT_EQ(byConsumer[0].member, 3);
    const auto first = Accesses(trace, Dir::Write, "io:0xcf9/8");
    // The comparison of the port values above does not stop the test when it fails, so the list is
    // checked again before its first element is used.
    ASSERT_FALSE(first.empty());
    // Equal times are accepted, as the guard call and the first port write may fall on the same
    // nanosecond.
    EXPECT_LE(byConsumer[0].atNs, first[0].timeNs);
  } else {
    EXPECT_TRUE(byConsumer.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Guard, ResetService, ::testing::Bool());

}  // namespace
}  // namespace board_early_test
