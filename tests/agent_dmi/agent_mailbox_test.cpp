// The agent command mailbox: one command's attempts and its done status, the four-command access
// with each processor's select set, and the two faults.
#include <gtest/gtest.h>

#include "firmware/agent_init/agent_mailbox.h"
#include "tests/agent_dmi/dmi_bench.h"

namespace dmitest {
namespace {

using sim::hw::Dir;
using testsupport::Accesses;

// Trace and fixture name a register by the same string; this one is the 32-bit location at
// 0xFED16C00.
const std::string kCommand = Mem(kMchBar + 0x6C00);
const std::string kData = Mem(kMchBar + 0x6C04);

// Gives one value per record and ignores repeat, so the expected lists below describe records in
// order.
std::vector<std::uint32_t> Values(const std::vector<sim::hw::TraceRecord>& records) {
  std::vector<std::uint32_t> out;
  for (const auto& r : records) out.push_back(std::uint32_t(r.value));
  return out;
}
// Adds up repeat, so polls folded into one record still count one by one.
std::uint64_t Count(const std::vector<sim::hw::TraceRecord>& records) {
  std::uint64_t n = 0;
  for (const auto& r : records) n += r.repeat;
  return n;
}

// A command goes out with bit 31 set, so 0x2 is written as 0x80000002, while its data word goes
// out unchanged. The status starts at 1 because EFI_SUCCESS is 0, and a call that left it alone
// must not pass.
TEST(MailboxCommand, DoneAtTheFirstAttempt) {
  DmiBench b;
  EFI_STATUS st = 1;
  const auto trace = b.Fx().Run([&] { st = agent_init::MailboxCommand(kMchBar, 0x2, 0x3); });
  EXPECT_EQ(st, EFI_SUCCESS);
  EXPECT_EQ(Values(Accesses(trace, Dir::Write, kCommand)), std::vector<std::uint32_t>{0x80000002u});
  EXPECT_EQ(Values(Accesses(trace, Dir::Write, kData)), std::vector<std::uint32_t>{0x3u});
  EXPECT_EQ(b.Fx().Get(kCommand) & 0xFFFF, 0x40u);
}

// Each attempt writes the command register once, so the writes count the attempts exactly. Reads
// have just a lower bound: with 100 polls the first case needs 10 * 101 = 1010, and the second
// needs 20, one busy poll and one status read for each of ten attempts.
TEST(MailboxCommand, FaultsCostTenAttemptsAndReportATimeOut) {
  const struct {
    const char* board;
    std::uint64_t reads;  // of the command register, at least
  } cases[] = {
      // Busy never clears: 100 polls and the status read per attempt.
      {R"("agent_mailbox": {"stuck_busy": true})", 10 * (agent_init::kMailboxBusyPolls + 1)},
      // Busy clears, the status never says done.
      {R"("agent_mailbox": {"never_done": true})", 20},
  };
  for (const auto& c : cases) {
    DmiBench b(c.board);
    EFI_STATUS st = 1;
    const auto trace = b.Fx().Run([&] { st = agent_init::MailboxCommand(kMchBar, 0x2, 0x3); });
    EXPECT_EQ(st, EFI_TIMEOUT) << c.board;
    EXPECT_EQ(Accesses(trace, Dir::Write, kCommand).size(), agent_init::kMailboxAttempts) << c.board;
    EXPECT_GE(Count(Accesses(trace, Dir::Read, kCommand)), c.reads) << c.board;
  }
}

struct SelectCase {
  const char* what;
  std::uint32_t cpu;
  std::uint8_t select;
  std::vector<std::uint32_t> commands;  // written to + 0x6C00
  std::vector<std::uint32_t> data;      // written to + 0x6C04
};
class MailboxAccessSets : public ::testing::TestWithParam<SelectCase> {};

// An access is four commands: open, select, transfer, close. The register number travels as the
// data of the select command, a read sends 0 with the transfer, and the close repeats the data
// word of the open.
TEST_P(MailboxAccessSets, OpenSelectTransferClose) {
  const auto& c = GetParam();
  DmiBench b(Cpu(c.cpu));
  const bool spaceA = c.select == 0x20;
  // The value is planted just in the space the case's select should reach: 0x20 reads space a,
  // while 0x22 and 0x15 read space b.
  b.Fx().Set(spaceA ? "mbx:a:0x0c308803" : "mbx:b:0x0c308803", 0x12345678);
  std::uint32_t value = 0;
  const auto trace = b.Fx().Run([&] { value = agent_init::MailboxAccess(kMchBar, 0x0C308803, c.select, 0); });
  EXPECT_EQ(Values(Accesses(trace, Dir::Write, kCommand)), c.commands);
  EXPECT_EQ(Values(Accesses(trace, Dir::Write, kData)), c.data);
  EXPECT_EQ(value, 0x12345678u) << "the register read through its space";
}

// Signature 0x000306C1 opens with 1, reads with 6 and closes with 2; the two other signatures use
// 2, 7 and 3. The open and close data follow the select: 8 for 0x22, 6 for 0x20 and 3 for 0x15.
INSTANTIATE_TEST_SUITE_P(
    Processors, MailboxAccessSets,
    ::testing::Values(
        SelectCase{"First1ReadB", 0x000306C1, 0x22, {0x80000001, 0x80000022, 0x80000006, 0x80000002}, {8, 0x0C308803, 0, 8}},
        SelectCase{"First1ReadA", 0x000306C1, 0x20, {0x80000001, 0x80000020, 0x80000006, 0x80000002}, {6, 0x0C308803, 0, 6}},
        SelectCase{"OtherRead", 0x000306C3, 0x15, {0x80000002, 0x80000015, 0x80000007, 0x80000003}, {3, 0x0C308803, 0, 3}},
        SelectCase{"Other40661Read", 0x00040661, 0x15, {0x80000002, 0x80000015, 0x80000007, 0x80000003}, {3, 0x0C308803, 0, 3}}),
    [](const auto& i) { return std::string(i.param.what); });

// A write uses a transfer command one above the read's: 7 instead of 6 on 0x000306C1, and 8
// instead of 7 on 0x000306C3. The value is then looked up in the space itself, not through another
// mailbox access.
TEST(MailboxAccess, WritesKeepTheirValueInTheSpace) {
  const struct {
    std::uint32_t cpu;
    std::uint8_t select;
    const char* where;
    std::uint32_t transfer;
  } cases[] = {{0x000306C1, 0x23, "mbx:b:0x0c008018", 0x80000007}, {0x000306C1, 0x21, "mbx:a:0x0c008018", 0x80000007},
               {0x000306C3, 0x16, "mbx:b:0x0c008018", 0x80000008}};
  for (const auto& c : cases) {
    DmiBench b(Cpu(c.cpu));
    const auto trace = b.Fx().Run([&] { static_cast<void>(agent_init::MailboxAccess(kMchBar, 0x0C008018, c.select, 0xCAFE0001)); });
    EXPECT_EQ(b.Fx().Get(c.where), 0xCAFE0001u) << c.where;
    // Index 2 is the transfer, after open and select; at() fails the test if fewer than three
    // commands were sent.
    EXPECT_EQ(Values(Accesses(trace, Dir::Write, kCommand)).at(2), c.transfer) << c.where;
  }
}

// Select 0x22 belongs to the set 0x000306C1 uses. On 0x000306C3 the access must return 0 before
// the first command is written, and value starts at 1 so that the 0 has to come from the call.
TEST(MailboxAccess, ASelectOfTheOtherProcessorsSetSendsNothing) {
  DmiBench b(Cpu(0x000306C3));
  std::uint32_t value = 1;
  const auto trace = b.Fx().Run([&] { value = agent_init::MailboxAccess(kMchBar, 0x0C008018, 0x22, 0); });
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(Accesses(trace, Dir::Write, kCommand).empty());
}

}  // namespace
}  // namespace dmitest
