// The agent data block as a boot leaves it (revision rules, AuxPolicyPpi, nothing of the
// Foundation's poison) and the graphics GPIO sense on both GPIO layouts.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/agent_init/agent_steps.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/guids.h"
#include "firmware/platform/status.h"
#include "sim/foundation/agent_policy_model.h"
#include "sim/foundation/foundation.h"
#include "sim/hw/location.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::hw::Dir;

// One boot of the whole board with the agent's block taken out of its HOB list. `block` is a typed
// copy of the first sizeof(AgentDataHob) bytes, while `hob` keeps the full length, because the HOB
// may be longer than the struct and the extra bytes are checked too.
struct BlockBoot {
  testsupport::Booted run;
  AgentDataHob block{};
  std::vector<std::uint8_t> hob;  // the whole HOB as the Foundation holds it
  const sim::session::BootOutcome& B() const { return run.boots[0]; }
  // Counts only records whose actor is exactly "AgentBringup", so reads by other modules are left
  // out. One trace record can stand for several identical accesses, hence the sum of `repeat` and
  // not the number of records.
  std::size_t Reads(const std::string& loc) const {
    std::size_t n = 0;
    for (const auto& r : B().trace)
      if (r.dir == Dir::Read && B().actors[r.actor] == "AgentBringup" && sim::hw::FormatLocation(r.Loc()) == loc)
        n += r.repeat;
    return n;
  }
};

// The checks here are EXPECT, not ASSERT, because gtest's ASSERT macros need a function that
// returns void. If the block is missing or short, the failure is recorded and `block` stays
// zeroed, as the size test before the memcpy prevents a read past the end of the vector.
BlockBoot Boot(const std::string& overlay) {
  BlockBoot b{testsupport::BootBoard(overlay)};
  EXPECT_EQ(b.B().end, sim::hw::EndReason::Completed) << b.B().endDetail;
  for (const auto& h : b.B().hobs)
    if (h.hasGuid && std::memcmp(&h.guid, &guids::kAgentDataHobGuid, sizeof(EFI_GUID)) == 0) b.hob = h.bytes;
  EXPECT_GE(b.hob.size(), sizeof(AgentDataHob)) << "no agent data block";
  if (b.hob.size() >= sizeof(AgentDataHob)) std::memcpy(&b.block, b.hob.data(), sizeof(AgentDataHob));
  return b;
}

// The bytes no step writes, and the tail of a HOB rounded up past the block: none holds the
// Foundation's poison (or anything else).
void ExpectNoLeftovers(const BlockBoot& b) {
  // Half-open offsets from the start of the HOB. The first begins at 0x18 because the GUID HOB
  // header takes 8 + 16 = 24 bytes. The last runs to the end of the HOB, so it is empty when
  // nothing was added by rounding. A new field in the block must be cut out of these ranges.
  const struct {
    std::size_t from, to;
  } ranges[] = {{0x18, 0x24}, {0x26, 0x30}, {0x31, 0x34}, {0x57, 0x74}, {0x7E, 0x80}, {0x81, b.hob.size()}};
  for (const auto& r : ranges)
    for (std::size_t i = r.from; i < r.to && i < b.hob.size(); ++i) EXPECT_EQ(b.hob[i], 0) << "byte 0x" << std::hex << i;
}

// --- creation --------------------------------------------------------------------------------

struct RevisionCase {
  int revision;
  std::uint16_t word;
  std::uint8_t byte;
};
class AgentBlockRevision : public ::testing::TestWithParam<RevisionCase> {};

// The policy carries both hand-off values in every case, so the zeros expected for revision 1 come
// from the revision rule and not from missing input. AuxMarker is 2 whatever the revision.
TEST_P(AgentBlockRevision, HandOffFieldsOnlyFromRevisionTwo) {
  const RevisionCase c = GetParam();
  const auto b = Boot(R"({"producers": {"agent_policy": {"Revision": )" + std::to_string(c.revision) +
                      R"(, "PcieConfig": {"HandOffByte": "0x5A", "HandOffWord": "0x1234"}}}})");
  EXPECT_EQ(b.block.HandOffWord, c.word);
  EXPECT_EQ(b.block.HandOffByte, c.byte);
  EXPECT_EQ(b.block.AuxMarker, 2);
  EXPECT_EQ(b.run.Get("mem:0xfed1871c/32"), std::uint64_t(c.revision)) << "the revision reaches DmiBar + 0x71C";
  ExpectNoLeftovers(b);
}

// Revisions 1 and 2 sit on either side of the limit, and 12 shows that later revisions count as
// well, not just 2 itself.
INSTANTIATE_TEST_SUITE_P(Revisions, AgentBlockRevision,
                         ::testing::Values(RevisionCase{1, 0, 0}, RevisionCase{2, 0x1234, 0x5A}, RevisionCase{12, 0x1234, 0x5A}));

// 0x10 is bit 4 alone and 0xEF is every bit but that one, so the second case shows that no other
// flag can stand in for it. The null-pointer cases keep 0x10 set, which leaves the missing pointer
// as the only reason for the zero. AuxMarker is written in all five.
TEST(AgentBlock, AuxPolicyByteOnlyWithFlagBitFourAndEveryPointerThere) {
  const struct {
    const char* aux;
    std::uint8_t expected;
  } cases[] = {
      {R"({"Flags": "0x10", "AuxPolicyByte": "0x77"})", 0x77},
      {R"({"Flags": "0xEF", "AuxPolicyByte": "0x77"})", 0x00},
      {R"({"present": false})", 0x00},
      {R"({"Flags": "0x10", "AuxPolicyByte": "0x77", "null_pointers": ["Record.Record"]})", 0x00},
      {R"({"Flags": "0x10", "AuxPolicyByte": "0x77", "null_pointers": ["Flags"]})", 0x00},
  };
  for (const auto& c : cases) {
    const auto b = Boot(std::string(R"({"producers": {"aux_policy": )") + c.aux + "}}");
    EXPECT_EQ(b.block.AuxPolicyByte, c.expected) << c.aux;
    EXPECT_EQ(b.block.AuxMarker, 2) << c.aux;
    ExpectNoLeftovers(b);
  }
}

TEST(AgentBlock, OutsideGpioModeOneThePackedDescriptorsStayZero) {
  const auto b = Boot(R"({"producers": {"agent_policy": {"PlatformData": {"HandOffByte2": "0x3C"},
      "GpioConfig": {"Mode": 2, "GpioD": {"Number": 40, "ActiveHigh": 1}}}}})");
  // In mode 1 descriptor D would pack to 0x80 | 40 = 0xA8, so a zero here shows that the mode held
  // it back. HandOffByte2 comes from the platform record and does not depend on the mode.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.block.PackedGpio[i], 0) << i;
  EXPECT_EQ(b.block.HandOffByte2, 0x3C);
  ExpectNoLeftovers(b);
}

TEST(AgentBlock, ADescriptorThePolicyDoesNotPointToPacksAsZero) {
  const auto b = Boot(R"({"producers": {"agent_policy": {"null_pointers": ["GpioConfig.GpioB"],
      "GpioConfig": {"Mode": 1, "GpioA": {"Number": 9, "ActiveHigh": 1}, "GpioB": {"Number": 40, "ActiveHigh": 1},
                     "GpioC": {"Number": 11, "ActiveHigh": 0}, "GpioD": {"Number": 12, "ActiveHigh": 3}}}}})");
  // A packed byte holds the pin number in bits 6:0 and the active level in bit 7: 9 active high
  // gives 0x89, 11 active low stays 0x0B. GpioB has values in the overlay, but its pointer is
  // null, so they must not show up.
  EXPECT_EQ(b.block.PackedGpio[0], 0x80 | 9);
  EXPECT_EQ(b.block.PackedGpio[1], 0);
  EXPECT_EQ(b.block.PackedGpio[2], 11);
  EXPECT_EQ(b.block.PackedGpio[3], 0x80 | 12) << "only bit 0 of ActiveHigh counts";
}

// --- the sense on the banked layout ------------------------------------------------------------

// GPIO 40 at GpioBase 0x1C00: the level is bit 8 of port 0x1C38. The preset search is off: its
// slot resets drive GPIO 50, whose level register is the same port.
std::string BankedBoard(bool level40High, int activeHigh) {
  // Banks hold 32 pins each, so GPIO 40 is bit 40 - 32 = 8 of the second one. Both modes start at
  // 1 and the subsystem bits at 0x0120, so an active and an inactive sense leave different values.
  // GpioC's 127 is the largest number that fits beside the active-level bit.
  return std::string(R"({"hub": {"gpio": {"inputs_high": [90)") + (level40High ? ", 40" : "") +
         R"(]}}, "producers": {"agent_policy": {"PcieConfig": {"PegPresetSearch": 0},
         "PlatformData": {"GpioGatedMode": 1, "IgdSubsystemBits": "0x0120"},
         "GpioConfig": {"Mode": 1, "GpioA": {"Number": 1, "ActiveHigh": 0}, "GpioB": {"Number": 70, "ActiveHigh": 1},
         "GpioC": {"Number": 127, "ActiveHigh": 0}, "GpioD": {"Number": 40, "ActiveHigh": )" +
         std::to_string(activeHigh) + "}}}}}";
}

// The pin counts as active when its level equals the active level. Here level 0 meets active level
// 1, so both modes drop from 1 to 0 and the graphics device's word at 0x2E becomes 0xF902 instead
// of the policy's 0x0120. The packed descriptors keep their values even so.
TEST(AgentGpioSense, ActiveHighGpio40ReadLowClearsTheModesAndMarksTheDevice) {
  const auto b = Boot(BankedBoard(false, 1));
  EXPECT_EQ(b.Reads("io:0x1c38/32"), 2u) << "the first sense and the second";
  EXPECT_EQ(b.block.PackedGpio[0], 0x01);
  EXPECT_EQ(b.block.PackedGpio[1], 0x80 | 70);
  EXPECT_EQ(b.block.PackedGpio[2], 127);
  EXPECT_EQ(b.block.PackedGpio[3], 0x80 | 40);
  EXPECT_EQ(b.block.GpioGatedMode, 0u);
  EXPECT_EQ(b.block.GpioMode, 0);
  EXPECT_EQ(b.run.Get("cfg:00:02.0+0x2e/16"), 0xF902u);
  ExpectNoLeftovers(b);
}

TEST(AgentGpioSense, ActiveHighGpio40ReadHighKeepsTheModesAndSetsThePlatformsBits) {
  const auto b = Boot(BankedBoard(true, 1));
  EXPECT_EQ(b.block.GpioGatedMode, 1u);
  EXPECT_EQ(b.block.GpioMode, 1);
  EXPECT_EQ(b.run.Get("cfg:00:02.0+0x2e/16"), 0x0120u);
}

// Level 0 with active level 0 is a match, so the outcome is that of the active-high pin read high.
// Bit 7 of the packed byte is clear, which leaves plain 40.
TEST(AgentGpioSense, ActiveLowReadLowIsActive) {
  const auto b = Boot(BankedBoard(false, 0));
  EXPECT_EQ(b.block.PackedGpio[3], 40);
  EXPECT_EQ(b.block.GpioGatedMode, 1u);
  EXPECT_EQ(b.block.GpioMode, 1);
  EXPECT_EQ(b.run.Get("cfg:00:02.0+0x2e/16"), 0x0120u);
}

// The fourth combination: level 1 against active level 0 does not match, so the result is the
// inactive one.
TEST(AgentGpioSense, ActiveLowReadHighIsInactive) {
  const auto b = Boot(BankedBoard(true, 0));
  EXPECT_EQ(b.block.GpioGatedMode, 0u);
  EXPECT_EQ(b.block.GpioMode, 0);
  EXPECT_EQ(b.run.Get("cfg:00:02.0+0x2e/16"), 0xF902u);
}

// --- the sense on the per-pin layout of CpuFamily40650 -----------------------------------------

// GPIO 5 at GpioBase + 0x128 (port 0x1D28), bit 30, on a hub with the per-pin layout.
std::string PerPinBoard(bool level5High) {
  // CPUID leaf 1 returns 0x00040651, which without its stepping digit is 0x40650, the family that
  // has one register per pin. With base 0x1C00 the pin's port is 0x1C00 + 0x128 = 0x1D28.
  return std::string(R"({"cpu": {"cpuid": {"0x1": ["0x00040651", "0x00100800", "0x7FFAFBFF", "0xBFEBFBFF"]}},
      "hub": {"device_id": "0x9C43", "gpio": {"inputs_high": [)") + (level5High ? "5" : "") +
         R"(]}}, "producers": {"agent_policy": {"PlatformData": {"GpioGatedMode": 1, "IgdSubsystemBits": "0x0120"},
         "GpioConfig": {"Mode": 1, "GpioD": {"Number": 5, "ActiveHigh": 1}}}}})";
}

// The pin is active high, so its level decides the result directly. The modes are cleared on a low
// pin although the port is read just once.
TEST(AgentGpioSense, PerPinLayoutReadsBitThirtyOfThePinsRegisterOnceOnly) {
  for (const bool high : {false, true}) {
    const auto b = Boot(PerPinBoard(high));
    EXPECT_EQ(b.Reads("io:0x1d28/32"), 1u) << "only the second sense";
    // Apart from the scan's probes, each access by the agent must have been answered normally, so
    // using a register that this hub does not have would fail here.
    for (const auto& r : b.B().trace)
      if (b.B().actors[r.actor] == "AgentBringup" && !testsupport::IsScanProbe(r))
        EXPECT_EQ(r.status, sim::hw::AccessStatus::Ok) << sim::hw::FormatLocation(r.Loc());
    EXPECT_EQ(b.block.GpioGatedMode, high ? 1u : 0u);
    EXPECT_EQ(b.block.GpioMode, high ? 1 : 0);
    EXPECT_EQ(b.run.Get("cfg:00:02.0+0x2e/16"), high ? 0x0120u : 0xF902u);
  }
}

// --- without the block -------------------------------------------------------------------------

TEST(AgentGpioSense, WithoutTheBlockDescriptorDIsSensedFromThePolicy) {
  // Only the producers are started and the agent's entry is not run, so the policy is installed
  // but no block exists for the sense to use.
  testsupport::MachineFixture fx(BankedBoard(false, 1));
  fx.StartProducers();
  // No boot has set up the hub, so the test does it: 0x1C01 is the GPIO base 0x1C00 with bit 0
  // set, and 0x10 in the control byte turns on decoding of the ports.
  fx.Set("cfg:00:1f.0+0x48/32", 0x1C01);
  fx.Set("cfg:00:1f.0+0x4c/8", 0x10);
  auto* policy = const_cast<AgentPolicyPpi*>(fx.Producer<sim::foundation::AgentPolicyModel>()->Installed());
  ASSERT_NE(policy, nullptr);
  const auto& trace = fx.Run([&] { fwlib::IgnoreStatus(agent_init::SenseGraphicsGpio(fx.Services(), policy)); });
  EXPECT_EQ(testsupport::Accesses(trace, Dir::Read, "io:0x1c38/32").size(), 1u) << "no block: the second sense only";
  EXPECT_EQ(fx.Get("cfg:00:02.0+0x2e/16"), 0xF902u);
}

TEST(AgentGpioSense, GpioIsActiveOnBothLayouts) {
  testsupport::MachineFixture banked(R"({"hub": {"gpio": {"inputs_high": [3, 33, 70]}}})");
  banked.Set("cfg:00:1f.0+0x48/32", 0x1C01);
  banked.Set("cfg:00:1f.0+0x4c/8", 0x10);
  // The high pins 3, 33 and 70 lie in three different banks, at bits 3, 1 and 6. Pins 3 and 4 are
  // tried with both active levels: 0x80 | 3 is high and wants high, so 1, while plain 3 wants low,
  // so 0.
  const struct {
    std::uint8_t packed;
    std::uint8_t active;
  } cases[] = {{0x80 | 3, 1}, {3, 0}, {0x80 | 4, 0}, {4, 1}, {0x80 | 33, 1}, {0x80 | 70, 1}, {0x80 | 71, 0}, {71, 1}};
  for (const auto& c : cases) {
    // 0xFF is neither of the two valid answers, so a result that was never assigned cannot pass
    // for one.
    std::uint8_t got = 0xFF;
    banked.Run([&] { got = agent_init::GpioIsActive(banked.Services(), 0x000306C0, 0x1C00, c.packed); });
    EXPECT_EQ(got, c.active) << "packed 0x" << std::hex << int(c.packed);
  }
}

}  // namespace
