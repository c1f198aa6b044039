// The processor's voltage and ratio mailbox model (MSR 0x150) as the firmware and the board see
// it: commands, busy time, completion codes, what a write changes and what a reset keeps, and the
// board's description of it.
#include <gtest/gtest.h>

#include "sim/board/board_node.h"
#include "sim/hw/devices/vf_mailbox.h"
#include "tests/support/sim_fixture.h"

using sim::hw::ResetKind;
using testsupport::MachineFixture;

namespace {

// Bit 63 works both ways: a write with it set starts a command, and a read shows it set while that
// command is still busy.
constexpr std::uint64_t kRun = 1ull << 63;

// The shift binds tighter than the or, so op lands in bits 32-39 and domain in bits 40-47, widened
// to 64 bits before the move up. Command(0x11, 1, 0x12) gives 0x8000011100000012.
std::uint64_t Command(std::uint8_t op, std::uint8_t domain, std::uint32_t data = 0) {
  return kRun | std::uint64_t(op | domain << 8) << 32 | data;
}

// Runs one command through the processor's side and waits on the virtual clock until it is done.
struct Cpu {
  explicit Cpu(const std::string& overlay = "{}") : fx(overlay) {}
  std::uint64_t Read() {
    std::uint64_t v = 0;
    fx.Run([&] { v = fx.M().CpuMsrRead(0x150); });
    return v;
  }
  void Write(std::uint64_t v) {
    fx.Run([&] { fx.M().CpuMsrWrite(0x150, v); });
  }
  // The clock counts nanoseconds, hence the factor of 1000.
  void Pass(std::uint64_t us) { fx.M().Clock().Advance(us * 1000); }
  // The answer is final only if the board's busy time fits in the 1000 us waited here; a mailbox
  // that stays busy has to be driven with Write and Pass instead.
  std::uint64_t Run(std::uint64_t command) {
    Write(command);
    Pass(1000);
    return Read();
  }
  MachineFixture fx;
};

std::string Mailbox(const std::string& body) { return R"({"cpu": {"vf_mailbox": )" + body + "}}"; }

std::string LoadError(const std::string& overlay) { return testsupport::BoardLoadError(overlay); }

}  // namespace

TEST(VfMailboxModel, ACommandIsBusyForTheBoardsTimeThenAnswersWithCodeAndData) {
  Cpu cpu(Mailbox(R"({"busy_us": 30})"));
  cpu.Write(Command(0x01, 1));
  cpu.Pass(29);
  EXPECT_EQ(cpu.Read() >> 63, 1u) << "still busy before its time";
  cpu.Pass(1);
  // 0x728 is 0x28, ratio 40, in the low byte plus bits 8-10; the zero upper half also proves the
  // run bit has dropped.
  EXPECT_EQ(cpu.Read(), 0x0000000000000728ull) << "code 0, ratio 40 and the three capability bits";
  EXPECT_EQ(cpu.fx.Get("msr:0x150"), 0x0000000000000728ull) << "get shows what a read returns";
}

TEST(VfMailboxModel, AWriteChangesTheSettingsAndAWarmResetKeepsThem) {
  Cpu cpu;
  EXPECT_EQ(cpu.Run(Command(0x10, 1)), 40u);
  // 0x7CD is -51 in 11-bit two's complement (2048 - 51 = 1997). Its unsigned suffix matters, since
  // the shift by 21 reaches bit 31.
  const std::uint32_t wanted = 38 | 0x4CD << 8 | 1 << 20 | 0x7CDu << 21;  // offset -51 units
  EXPECT_EQ(cpu.Run(Command(0x11, 1, wanted)) >> 32, 0u);
  EXPECT_EQ(cpu.Run(Command(0x10, 1)), wanted);
  cpu.fx.M().PlatformReset(ResetKind::Warm);
  // This read must come before the next command, whose answer would refill the register.
  EXPECT_EQ(cpu.Read(), 0u) << "a reset clears the register";
  EXPECT_EQ(cpu.Run(Command(0x10, 1)), wanted) << "the settings survive a warm reset";
  cpu.fx.M().PlatformReset(ResetKind::Cold);
  EXPECT_EQ(cpu.Run(Command(0x10, 1)), 40u) << "a cold reset gives back the board's";
}

TEST(VfMailboxModel, CompletionCodesForUnknownCommandsAbsentDomainsAndTheBoardsChoice) {
  Cpu cpu(Mailbox(R"({"domains": {"2": {"present": false}, "3": {"codes": {"write_settings": 9}}}})"));
  EXPECT_EQ(cpu.Run(Command(0x12, 1)) >> 32, 0x01u) << "a command the model does not know";
  EXPECT_EQ(cpu.Run(Command(0x10, 2)) >> 32, 0x02u) << "a domain the processor does not have";
  // Domain 6 lies outside the range 1 to 5 and gets the same code as domain 2, which the board
  // marks absent.
  EXPECT_EQ(cpu.Run(Command(0x10, 6)) >> 32, 0x02u);
  EXPECT_EQ(cpu.Run(Command(0x11, 3, 0x10u << 21)) >> 32, 0x09u);
  // The cast drops the completion code, leaving the settings word; an offset of 16 units would
  // show here had the refused write been stored.
  EXPECT_EQ(std::uint32_t(cpu.Run(Command(0x10, 3))), 0u) << "a refused write changes nothing";
}

TEST(VfMailboxModel, AWriteWhileBusyIsLostAndOneWithoutTheRunBitOnlyStores) {
  Cpu cpu(Mailbox(R"({"busy_us": 50})"));
  cpu.Write(Command(0x10, 1));
  // No time passes after the first command, so this one meets a busy mailbox.
  cpu.Write(Command(0x11, 1, 0x12));
  cpu.Pass(100);
  EXPECT_EQ(cpu.Read(), 40u) << "the read's answer; the write never ran";
  // Bit 63 is clear, so although the op field holds 0x11 the value just reads back as written.
  cpu.Write(0x0000001100000055ull);
  cpu.Pass(100);
  EXPECT_EQ(cpu.Read(), 0x0000001100000055ull);
  EXPECT_EQ(cpu.Run(Command(0x10, 1)), 40u);
}

TEST(VfMailboxModel, FaultsStayBusyAndUnsteadyReadings) {
  {
    Cpu cpu(Mailbox(R"({"stays_busy": true})"));
    cpu.Write(Command(0x01, 1));
    cpu.Pass(1'000'000);
    EXPECT_EQ(cpu.Read() >> 63, 1u);
  }
  Cpu cpu(Mailbox(R"({"domains": {"4": {"unsteady": true}}})"));
  cpu.Write(Command(0x10, 4));
  cpu.Pass(100);
  // No command separates the two reads, so the difference comes from reading alone.
  const std::uint64_t a = cpu.Read(), b = cpu.Read();
  EXPECT_NE(std::uint32_t(a), std::uint32_t(b));
  EXPECT_NE(a >> 32, b >> 32);
  EXPECT_EQ(a >> 63, 0u);
  EXPECT_EQ(a >> 32 & 0xFF, 0u) << "the completion code stays";
  EXPECT_EQ(cpu.Run(Command(0x10, 1)), 40u) << "a steady domain answers steadily";
  EXPECT_EQ(cpu.Read(), 40u);
}

TEST(VfMailboxModel, TheBoardDescribesItOrSaysWhatIsWrong) {
  struct Case {
    const char* overlay;
    const char* expect;
  };
  // Each overlay has one mistake, and the message must contain the given fragment. Domain keys
  // compare as numbers, so "1" and "0x1" collide.
  const Case cases[] = {
      {R"({"cpu": {"msrs": {"0x150": 1}}})", "cpu/msrs"},
      {R"({"cpu": {"vf_mailbox": {"domains": {"6": {}}}}})", "domains/6: a domain is a number from 1 to 5"},
      {R"({"cpu": {"vf_mailbox": {"domains": {"1": {}, "0x1": {}}}}})", "is given twice"},
      {R"({"cpu": {"vf_mailbox": {"busy_us": 0}}})", "busy_us"},
      {R"({"cpu": {"vf_mailbox": {"domains": {"3": {"settings": {"offset_mv": -1001}}}}}})", "offset_mv"},
      {R"({"cpu": {"vf_mailbox": {"domains": {"3": {"capability_bits": 8}}}}})", "capability_bits"},
      {R"({"cpu": {"vf_mailbox": {"domains": {"3": {"ofset_mv": 1}}}}})", "ofset_mv"},
  };
  for (const auto& c : cases) {
    const std::string error = LoadError(c.overlay);
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.overlay << " gave: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  // An offset of -1000 is the last one accepted, as -1001 is refused above; an empty string means
  // the board loaded.
  EXPECT_EQ(LoadError(Mailbox(R"({"domains": {"5": {"settings": {"target_mv": 3999, "offset_mv": -1000}}}})")), "");
}

TEST(VfMailboxModel, MillivoltsAreHeldAsTheNearestUnit) {
  // A unit is 1/1024 V: 1200 mV is 1228.8 units, rounded to 1229, or 0x4CD.
  EXPECT_EQ(sim::hw::VfUnitsFromMv(1200), 0x4CD);
  EXPECT_EQ(sim::hw::VfUnitsFromMv(-50), -51);
  EXPECT_EQ(sim::hw::VfUnitsFromMv(-1000), -1024) << "the most negative 11-bit offset";
  EXPECT_EQ(sim::hw::VfMvFromUnits(0x4CD), 1200);
  EXPECT_EQ(sim::hw::VfMvFromUnits(-51), -50);
  // The top 11 bits are 0x600, or 1536, which sign-extends to 1536 - 2048 = -512.
  const sim::hw::VfDomainSettings s = sim::hw::VfDomainSettings::FromWord(0xC0000000u);
  EXPECT_EQ(s.offsetUnits, -512);
  EXPECT_EQ(s.Word(), 0xC0000000u);
}
