// The voltage and ratio step against the modelled mailbox in MSR 0x150: which domains are read
// and written and with what, the change guard before every write, the mailbox's waits, its
// completion codes and faults, and what a second boot finds.
#include <gtest/gtest.h>

#include <algorithm>

#include "firmware/agent_init/vf_mailbox.h"
#include "firmware/agent_init/vf_settings.h"
#include "firmware/include/guids.h"
#include "firmware/platform/status.h"
#include "sim/foundation/change_guard_model.h"
#include "sim/hw/devices/vf_mailbox.h"
#include "sim/report/processor_mailbox_record.h"
#include "sim/report/records.h"
#include "tests/support/sim_fixture.h"

using namespace agent_init;
using sim::hw::Dir;
using sim::hw::Space;
using sim::hw::TraceRecord;

namespace {

constexpr std::uint32_t kRun = 0x80000000u;

// One mailbox command the firmware started: the write of MSR 0x150 with the run bit set.
struct Command {
  std::uint8_t op, domain;
  std::uint32_t data;
  std::uint64_t atNs;
};

// A policy of our own (every VfConfig field at a known value) on a board overlay, the ACPI timer
// decoding so that the delays count time, and the outside producers started.
class VfBench {
 public:
  explicit VfBench(const std::string& overlay = "{}") : fx(overlay) {
    fx.Set("cfg:00:1f.0+0x40/16", 0x1800);
    fx.Set("cfg:00:1f.0+0x44/8", 0x80);
    fx.StartProducers();
    // What the default board's processor holds: domain 1 at ratio 40, nothing else set.
    vf.VfEnable = 1;
    vf.Domain1MaxRatio = 40;
    policy.VfConfig = &vf;
  }

  EFI_STATUS Apply() {
    EFI_STATUS status = EFI_SUCCESS;
    trace = fx.Run([&] { status = ApplyVfSettings(fx.Services(), &policy); }, "AgentBringup");
    return status;
  }
  std::vector<Command> Commands() const {
    std::vector<Command> out;
    for (const auto& w : testsupport::Accesses(trace, Dir::Write, "msr:0x150")) {
      const auto high = std::uint32_t(w.value >> 32);
      if (high & kRun) out.push_back({std::uint8_t(high & 0xFF), std::uint8_t(high >> 8 & 0xFF), std::uint32_t(w.value), w.timeNs});
    }
    return out;
  }
  std::vector<Command> Commands(std::uint8_t op) const {
    std::vector<Command> all = Commands(), out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [&](const Command& c) { return c.op == op; });
    return out;
  }
  std::size_t MsrAccesses() const {
    return std::count_if(trace.begin(), trace.end(), [](const TraceRecord& r) { return r.space == Space::Msr; });
  }
  const sim::hw::VfMailbox& Mailbox() {
    for (const auto& d : fx.M().Devices())
      if (auto* mb = dynamic_cast<const sim::hw::VfMailbox*>(d.get())) return *mb;
    throw std::runtime_error("no mailbox on this board");
  }
  std::vector<sim::foundation::ChangeGuardCall> GuardCalls() {
    auto* guard = fx.Producer<sim::foundation::ChangeGuardModel>();
    return guard ? guard->Calls() : std::vector<sim::foundation::ChangeGuardCall>{};
  }
  std::vector<std::pair<EFI_STATUS_CODE_VALUE, UINT32>> Codes() {
    std::vector<std::pair<EFI_STATUS_CODE_VALUE, UINT32>> out;
    for (const auto& s : fx.F().StatusCodes())
      if (s.type == kVfErrorType) out.push_back({s.value, s.instance});
    return out;
  }

  testsupport::MachineFixture fx;
  AgentVfConfig vf{};
  AgentPolicyPpi policy{};
  std::vector<TraceRecord> trace;
};

std::string Mailbox(const std::string& body) { return R"({"cpu": {"vf_mailbox": )" + body + "}}"; }

// The 11-bit offset field of a settings word, as signed units.
int OffsetField(std::uint32_t data) {
  const int raw = int(data >> 21 & 0x7FF);
  return raw & 0x400 ? raw - 0x800 : raw;
}

}  // namespace

TEST(ApplyVfSettings, VfEnableZeroOrNoSettingsMakeNoMsrAccessAtAll) {
  VfBench b;
  b.vf.VfEnable = 0;
  b.vf.Domain1VoltageOffset = -50;  // would be written if the step ran
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  EXPECT_EQ(b.MsrAccesses(), 0u);

  b.policy.VfConfig = nullptr;
  EXPECT_EQ(b.Apply(), EFI_INVALID_PARAMETER);
  EXPECT_EQ(b.MsrAccesses(), 0u);
  EXPECT_TRUE(b.GuardCalls().empty());
}

TEST(ApplyVfSettings, DomainsAreVisitedOneThreeFourFiveEachCapabilitiesThenSettings) {
  VfBench b;
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  const std::vector<Command> c = b.Commands();
  ASSERT_EQ(c.size(), 8u) << "two reads per domain, nothing to write";
  const std::uint8_t domains[] = {1, 3, 4, 5};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(+c[2 * i].op, 0x01);
    EXPECT_EQ(+c[2 * i].domain, domains[i]);
    EXPECT_EQ(+c[2 * i + 1].op, 0x10);
    EXPECT_EQ(+c[2 * i + 1].domain, domains[i]);
    EXPECT_EQ(c[2 * i].data, 0u);
  }
  EXPECT_TRUE(b.GuardCalls().empty()) << "domain 1 equal: no guard call";
}

TEST(ApplyVfSettings, DefaultBoardAndPolicyWriteDomainOneOnceAndASecondBootWritesNothing) {
  VfBench b;
  const auto* policy = static_cast<const AgentPolicyPpi*>(b.fx.F().FindPpi(guids::kAgentPolicyPpiGuid));
  ASSERT_NE(policy, nullptr);
  b.policy = *policy;  // the producer's defaults: ratio 40, offset -50 mV; domains 3 to 5 no offset
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  const std::vector<Command> writes = b.Commands(0x11);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(+writes[0].domain, 1);
  EXPECT_EQ(writes[0].data & 0xFF, 40u);
  EXPECT_EQ(OffsetField(writes[0].data), -51) << "-50 mV: 51 200 / 1000 = 51, remainder 200";
  EXPECT_EQ(b.Mailbox().Current(1).offsetUnits, -51);
  ASSERT_EQ(b.GuardCalls().size(), 1u);

  // The next boot starts from a warm reset: the processor keeps what was written.
  b.fx.M().PlatformReset(sim::hw::ResetKind::Warm);
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  EXPECT_TRUE(b.Commands(0x11).empty());
  EXPECT_EQ(b.GuardCalls().size(), 1u) << "no second guard call";

  // A cold reset gives the processor back its own settings: written again.
  b.fx.M().PlatformReset(sim::hw::ResetKind::Cold);
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  EXPECT_EQ(b.Commands(0x11).size(), 1u);
}

TEST(ApplyVfSettings, ADomainWithoutCapabilityBitsIsNeitherReadNorWritten) {
  struct Case {
    unsigned bits;
    bool takesPart;
  };
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{4, true}}) {
    VfBench b(Mailbox(R"({"domains": {"4": {"capability_bits": )" + std::to_string(c.bits) + "}}}"));
    b.vf.Domain4VoltageOffset = 20;
    EXPECT_EQ(b.Apply(), EFI_SUCCESS);
    std::size_t reads = 0, writes = 0;
    for (const auto& cmd : b.Commands())
      if (cmd.domain == 4 && cmd.op == 0x10) ++reads;
      else if (cmd.domain == 4 && cmd.op == 0x11) ++writes;
    EXPECT_EQ(reads, c.takesPart ? 1u : 0u) << "bits " << c.bits;
    EXPECT_EQ(writes, c.takesPart ? 1u : 0u) << "bits " << c.bits;
  }
}

TEST(ApplyVfSettings, DomainOneEqualToTheProcessorIsNotWrittenNorAnnounced) {
  // The processor holds mode 1 with target units 0x4CD, which reads back as 1200 mV
  // (0x4CD x 1000 / 1024 = 1200, remainder 200): equal to a policy asking for 1200 mV.
  VfBench b(Mailbox(R"({"domains": {"1": {"settings": {"voltage_mode": 1, "target_mv": 1200, "offset_mv": -20}}}})"));
  b.vf.Domain1VoltageMode = 1;
  b.vf.Domain1VoltageMode1 = 1200;
  b.vf.Domain1VoltageMode0 = 900;  // not the mode's target: not compared
  b.vf.Domain1VoltageOffset = -20;
  EXPECT_EQ(b.Mailbox().Current(1).targetUnits, 0x4CD);
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  EXPECT_TRUE(b.Commands(0x11).empty());
  EXPECT_TRUE(b.GuardCalls().empty());

  // One field off (the ratio) and the whole record is written.
  b.vf.Domain1MaxRatio = 39;
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  const auto writes = b.Commands(0x11);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].data, 39u | 0x4CDu << 8 | 1u << 20 | std::uint32_t(-20 * 1024 / 1000 & 0x7FF) << 21);
}

TEST(ApplyVfSettings, OffsetDomainsWriteOnlyTheOffsetWithRatioModeAndTargetZero) {
  // Domain 4's processor side has a ratio and a target of its own; they are not the policy's
  // to compare or to keep.
  VfBench b(Mailbox(R"({"domains": {"4": {"settings": {"max_ratio": 30, "target_mv": 800}}}})"));
  b.vf.Domain4VoltageOffset = -600;  // limited to -500 mV: -512 units
  b.vf.Domain5VoltageOffset = 10;    // 10 240 / 1000 = 10, remainder 240: 10 units
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  const auto writes = b.Commands(0x11);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(+writes[0].domain, 4);
  EXPECT_EQ(writes[0].data, 0x600u << 21) << "ratio 0, target 0, mode 0, offset -512 in 11 bits";
  EXPECT_EQ(OffsetField(writes[0].data), -512);
  EXPECT_EQ(+writes[1].domain, 5);
  EXPECT_EQ(writes[1].data, 10u << 21);
  EXPECT_EQ(b.Mailbox().Current(4).offsetUnits, -512);
  EXPECT_EQ(b.Mailbox().Current(4).maxRatio, 0) << "the write carried ratio 0";

  // The next pass reads -500 mV back against the policy's -600: they differ, so it is written
  // again. That is what the rule says (the policy asks for more than the field can carry).
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  EXPECT_EQ(b.Commands(0x11).size(), 1u);
  EXPECT_EQ(+b.Commands(0x11)[0].domain, 4);
}

TEST(ApplyVfSettings, TheGuardIsCalledWithSixtyJustBeforeEachWriteInOrder) {
  VfBench b;
  b.vf.Domain1VoltageOffset = -30;
  b.vf.Domain3VoltageOffset = 5;
  b.vf.Domain5VoltageOffset = -5;
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  const auto writes = b.Commands(0x11);
  const auto calls = b.GuardCalls();
  ASSERT_EQ(writes.size(), 3u);
  ASSERT_EQ(calls.size(), 3u);
  std::uint64_t previousWrite = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].member, 0);
    EXPECT_EQ(calls[i].argument, 60u);
    EXPECT_EQ(calls[i].by, "AgentBringup");
    EXPECT_GT(calls[i].atNs, previousWrite) << "call " << i << " comes after the write before it";
    EXPECT_LE(calls[i].atNs, writes[i].atNs) << "call " << i << " comes before its write";
    // Nothing but the mailbox's own wait between the call and the write.
    previousWrite = writes[i].atNs;
  }
  EXPECT_EQ(+writes[0].domain, 1);
  EXPECT_EQ(+writes[1].domain, 3);
  EXPECT_EQ(+writes[2].domain, 5);
}

TEST(ApplyVfSettings, WithoutTheChangeGuardNothingIsWrittenAndTheStepSaysSo) {
  VfBench b(R"({"producers": {"change_guard": {"present": false}}})");
  b.vf.Domain1VoltageOffset = -30;
  b.vf.Domain4VoltageOffset = 40;
  EXPECT_EQ(b.Apply(), EFI_SUCCESS) << "domain 5, the last, read without a problem";
  EXPECT_TRUE(b.Commands(0x11).empty());
  EXPECT_EQ(b.Commands(0x10).size(), 4u) << "the settings are still read";
  const auto codes = b.Codes();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0], std::make_pair(kVfWriteWithheld, UINT32(1)));
  EXPECT_EQ(codes[1], std::make_pair(kVfWriteWithheld, UINT32(4)));

  // When the withheld write is the last thing the step does, its status is what it returns.
  b.vf.Domain4VoltageOffset = 0;
  b.vf.Domain5VoltageOffset = 40;
  EXPECT_EQ(b.Apply(), EFI_NOT_FOUND);
}

TEST(ApplyVfSettings, CompletionCodesSkipTheDomainAndARefusedWriteIsAnError) {
  struct Case {
    const char* code;
    std::size_t settingsReads, writes;
    EFI_STATUS status;
  };
  const Case cases[] = {
      {"read_capabilities", 0, 0, EFI_SUCCESS},
      {"read_settings", 1, 0, EFI_SUCCESS},
      {"write_settings", 1, 1, EFI_DEVICE_ERROR},
  };
  for (const auto& c : cases) {
    VfBench b(Mailbox(R"({"domains": {"5": {"codes": {")" + std::string(c.code) + R"(": 7}}}})"));
    b.vf.Domain5VoltageOffset = -15;
    EXPECT_EQ(b.Apply(), c.status) << c.code;
    std::size_t reads = 0, writes = 0;
    for (const auto& cmd : b.Commands())
      if (cmd.domain == 5 && cmd.op == 0x10) ++reads;
      else if (cmd.domain == 5 && cmd.op == 0x11) ++writes;
    EXPECT_EQ(reads, c.settingsReads) << c.code;
    EXPECT_EQ(writes, c.writes) << c.code;
    EXPECT_EQ(b.Mailbox().Current(5).offsetUnits, 0) << c.code << ": the processor keeps its settings";
    if (c.writes) {
      EXPECT_EQ(b.Codes(), (std::vector<std::pair<EFI_STATUS_CODE_VALUE, UINT32>>{{kVfWriteRefused, 5}}));
      EXPECT_EQ(b.GuardCalls().size(), 1u) << "the guard was warned before the write the processor refused";
    }
  }
}

TEST(ApplyVfSettings, AMailboxThatStaysBusyTimesOutAfterAThousandPollsAndNothingIsWritten) {
  VfBench b(Mailbox(R"({"stays_busy": true})"));
  b.vf.Domain1VoltageOffset = -30;
  EXPECT_EQ(b.Apply(), EFI_TIMEOUT);
  EXPECT_TRUE(b.Commands(0x11).empty());
  ASSERT_EQ(b.Commands().size(), 1u) << "the first command never finished; nothing else could start";
  const auto codes = b.Codes();
  ASSERT_EQ(codes.size(), 4u);
  const UINT32 domains[] = {1, 3, 4, 5};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(codes[i], std::make_pair(kVfMailboxBusy, domains[i]));
  EXPECT_TRUE(b.GuardCalls().empty());
}

TEST(ApplyVfSettings, ASlowDomainIsSkippedAndTheOthersGoOn) {
  // How long one wait's 1000 polls last on this board, measured on a mailbox that never finishes.
  std::uint64_t waitNs = 0;
  {
    VfBench stuck(Mailbox(R"({"stays_busy": true})"));
    stuck.fx.Run([&] { sim::hw::ActiveMachine()->CpuMsrWrite(0x150, 0x8000010100000000ull); });
    const std::uint64_t start = stuck.fx.M().Clock().NowNs();
    stuck.fx.Run([&] { fwlib::IgnoreStatus(VfMailboxWaitReady()); });
    waitNs = stuck.fx.M().Clock().NowNs() - start;
  }
  // Domain 1's commands keep the mailbox busy for one and a half waits: the wait after its first
  // command runs out, the wait before domain 3's first command finds the mailbox free again.
  const std::uint64_t busyUs = waitNs * 3 / 2 / 1000;
  VfBench b(Mailbox(R"({"domains": {"1": {"busy_us": )" + std::to_string(busyUs) + "}}}"));
  b.vf.Domain1VoltageOffset = -30;
  b.vf.Domain4VoltageOffset = 25;
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  const auto writes = b.Commands(0x11);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(+writes[0].domain, 4);
  EXPECT_EQ(b.Commands().size(), 1u + 2 + 3 + 2) << "domain 1's capabilities only, then 3, 4 (with its write) and 5";
  EXPECT_EQ(b.Codes(), (std::vector<std::pair<EFI_STATUS_CODE_VALUE, UINT32>>{{kVfMailboxBusy, 1}}));
}

TEST(ApplyVfSettings, ReadingsThatDisagreeSkipTheDomainAndShow) {
  VfBench b(Mailbox(R"({"domains": {"3": {"unsteady": true}}})"));
  b.vf.Domain3VoltageOffset = 30;
  b.vf.Domain4VoltageOffset = 30;
  EXPECT_EQ(b.Apply(), EFI_SUCCESS);
  const auto writes = b.Commands(0x11);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(+writes[0].domain, 4);
  EXPECT_EQ(b.Codes(), (std::vector<std::pair<EFI_STATUS_CODE_VALUE, UINT32>>{{kVfReadingsDisagree, 3}}));
}

TEST(VfMailbox, ReadingsThatDisagreeLeaveTheRecordAndTheCodeAlone) {
  VfBench b(Mailbox(R"({"domains": {"3": {"unsteady": true}}})"));
  VfCapabilities caps{0xEE, 0xEE, 0xEE, 0xEE, 3};
  std::uint8_t code = 0x5A;
  EFI_STATUS status = EFI_SUCCESS;
  b.fx.Run([&] { status = ReadVfCapabilities(&caps, &code); });
  EXPECT_EQ(status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(+caps.CapMaxRatio, 0xEE);
  EXPECT_EQ(+caps.CapBit8, 0xEE);
  EXPECT_EQ(+code, 0x5A);

  // A steady domain fills the record from the data word: ratio 40 and the three bits.
  caps = {0xEE, 0xEE, 0xEE, 0xEE, 1};
  b.fx.Run([&] { status = ReadVfCapabilities(&caps, &code); });
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(+code, 0);
  EXPECT_EQ(+caps.CapMaxRatio, 40);
  EXPECT_EQ(+caps.CapBit8, 1);
  EXPECT_EQ(+caps.CapBit9, 1);
  EXPECT_EQ(+caps.CapBit10, 1);
  EXPECT_EQ(+caps.Domain, 1);
}

TEST(VfMailbox, SettingsReadBackInMillivolts) {
  VfBench b(Mailbox(R"({"domains": {"1": {"settings": {"max_ratio": 36, "voltage_mode": 1, "target_mv": 1200, "offset_mv": -500}}}})"));
  VfSettings s{};
  s.Domain = 1;
  std::uint8_t code = 0xFF;
  EFI_STATUS status = EFI_DEVICE_ERROR;
  b.fx.Run([&] { status = ReadVfSettings(&s, &code); });
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(+code, 0);
  EXPECT_EQ(+s.MaxRatio, 36);
  EXPECT_EQ(+s.VoltageMode, 1);
  EXPECT_EQ(+s.TargetVoltage, 1200) << "units 0x4CD";
  EXPECT_EQ(+s.VoltageOffset, -500) << "units -512";
  EXPECT_EQ(+s.Domain, 1);
}

TEST(VfMailbox, WaitReadyPollsAThousandTimesOneMicrosecondApart) {
  VfBench b(Mailbox(R"({"stays_busy": true})"));
  EFI_STATUS status = EFI_SUCCESS;
  b.fx.Run([&] { sim::hw::ActiveMachine()->CpuMsrWrite(0x150, 0x8000011000000000ull); });
  const std::uint64_t start = b.fx.M().Clock().NowNs();
  b.trace = b.fx.Run([&] { status = VfMailboxWaitReady(); });
  EXPECT_EQ(status, EFI_TIMEOUT);
  std::size_t reads = 0;
  for (const auto& r : testsupport::Accesses(b.trace, Dir::Read, "msr:0x150")) reads += r.repeat;
  EXPECT_EQ(reads, kVfReadyPolls);
  EXPECT_GE(b.fx.M().Clock().NowNs() - start, 1000u * 1000u) << "at least 1 us after each reading";

}

TEST(VfMailbox, WaitReadyOnAFreeMailboxReadsOnceAndWaitsItsMicrosecond) {
  VfBench b;
  EFI_STATUS status = EFI_TIMEOUT;
  b.trace = b.fx.Run([&] { status = VfMailboxWaitReady(); });
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(testsupport::Accesses(b.trace, Dir::Read, "msr:0x150").size(), 1u);
  ASSERT_GT(b.trace.size(), 1u) << "the timer was read after the reading";
  EXPECT_EQ(b.trace.front().space, Space::Msr);
}

TEST(VfMailbox, ACommandIsOneWriteWithTheRunBitAndTwoReadingsTenMicrosecondsApart) {
  VfBench b;
  std::uint32_t data = 0x1234;
  std::uint8_t code = 0xFF;
  EFI_STATUS status = EFI_DEVICE_ERROR;
  b.trace = b.fx.Run([&] { status = VfMailboxRead(0x0110, &data, &code); });
  EXPECT_EQ(status, EFI_SUCCESS);
  const auto writes = testsupport::Accesses(b.trace, Dir::Write, "msr:0x150");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0x8000011000001234ull) << "the caller's data as the low half";
  const auto reads = testsupport::Accesses(b.trace, Dir::Read, "msr:0x150");
  ASSERT_GE(reads.size(), 3u);
  const TraceRecord& first = reads[reads.size() - 2];
  const TraceRecord& second = reads.back();
  EXPECT_GE(second.timeNs - first.timeNs, 10'000u);
  EXPECT_EQ(data, 40u) << "domain 1's settings word: ratio 40";
  EXPECT_EQ(+code, 0);

  // Null outputs are refused before the mailbox is touched.
  b.trace = b.fx.Run([&] { status = VfMailboxWrite(0x0110, 0, nullptr); });
  EXPECT_EQ(status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(b.MsrAccesses(), 0u);
}

TEST(VfMailboxReport, ShowsEachDomainBeforeAndAfterWithItsWrites) {
  VfBench b;
  b.vf.Domain1VoltageOffset = -50;
  ASSERT_EQ(b.Apply(), EFI_SUCCESS);
  const nlohmann::ordered_json r = sim::report::DescribeVfMailbox(b.Mailbox());
  EXPECT_EQ(r["domain1"]["before"]["offset_mv"], 0);
  EXPECT_EQ(r["domain1"]["after"]["offset_mv"], -50);
  EXPECT_EQ(r["domain1"]["after"]["offset_units"], -51);
  ASSERT_EQ(r["domain1"]["writes"].size(), 1u);
  EXPECT_EQ(r["domain1"]["writes"][0]["completion_code"], "0x00");
  EXPECT_EQ(r["domain1"]["summary"], "offset 0 mV -> -50 mV; 1 write");
  EXPECT_EQ(r["domain3"]["summary"], "unchanged; 0 writes");
  EXPECT_TRUE(r["domain3"]["writes"].empty());
  EXPECT_EQ(r["commands"], 9);
  // The same section is what the boot's records carry.
  EXPECT_EQ(sim::report::DecodeRecords(b.fx.F())["processor_mailbox"], r);
}
