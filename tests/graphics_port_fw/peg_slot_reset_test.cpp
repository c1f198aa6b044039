// The slot reset through a hub GPIO: the banked GPIO registers driven, the refusals that touch
// nothing, the pulse with the links held disabled, and the recovery of a link by a pulse.
#include <gtest/gtest.h>

#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/wait_status_codes.h"
#include "tests/graphics_port_fw/peg_bench.h"

namespace pegtest {
namespace {

using namespace agent_init;

constexpr unsigned kGpio = testsupport::kHubGpioBase;

// Adds the range test of a record as 0 or 1, so the result is a count of trace records. The 0x80
// bytes from kGpio reach past the highest register the pin cases use, 0x48; reads are not counted.
std::size_t IoWrites(const std::vector<TraceRecord>& t) {
  std::size_t n = 0;
  for (const auto& r : t) n += r.space == sim::hw::Space::Io && r.dir == Dir::Write && r.address >= kGpio && r.address < kGpio + 0x80;
  return n;
}

// The pins come in banks of 32 and the bit is the number within the bank: 50 is 32 + 18, so bit 18
// of the bank at 0x30. The offsets are spelled out because the banks are not laid out alike: the
// first has its level register at 0x0C, eight bytes after the direction, the other two have it
// four bytes after.
struct GpioCase {
  std::uint8_t gpio, level;
  unsigned use, direction, levelReg;  // offsets of the bank
  std::uint32_t bit;
};
class SetHubGpioDrives : public ::testing::TestWithParam<GpioCase> {};

TEST_P(SetHubGpioDrives, TheBitOfItsBank) {
  const auto& c = GetParam();
  PegBench b;
  // The three registers start at the opposite of what is expected, so a write that is left out
  // fails the test. For level 3 the level register starts at zero and must gain the bit, since bit
  // 0 of 3 is set; for level 0 it starts at all ones and must lose it.
  b.Set(Io(kGpio + c.use), 0x00000000);
  b.Set(Io(kGpio + c.direction), 0xFFFFFFFF);
  b.Set(Io(kGpio + c.levelReg), c.level ? 0x00000000 : 0xFFFFFFFF);
  EFI_STATUS st = 1;
  b.Run([&] { st = SetHubGpio(c.gpio, c.level); });
  EXPECT_EQ(st, EFI_SUCCESS);
  EXPECT_EQ(b.Get(Io(kGpio + c.use)), c.bit) << "the pin given to the GPIO logic, the others left";
  EXPECT_EQ(b.Get(Io(kGpio + c.direction)), ~c.bit) << "driven; the others stay inputs";
  EXPECT_EQ(b.Get(Io(kGpio + c.levelReg)) & c.bit, (c.level & 1) ? c.bit : 0u);
}
INSTANTIATE_TEST_SUITE_P(Banks, SetHubGpioDrives,
                         ::testing::Values(GpioCase{0, 1, 0x00, 0x04, 0x0C, 1u << 0},
                                           GpioCase{31, 0, 0x00, 0x04, 0x0C, 1u << 31},
                                           GpioCase{50, 1, 0x30, 0x34, 0x38, 1u << 18},
                                           GpioCase{64, 0, 0x40, 0x44, 0x48, 1u << 0},
                                           GpioCase{95, 1, 0x40, 0x44, 0x48, 1u << 31},
                                           GpioCase{40, 3, 0x30, 0x34, 0x38, 1u << 8}));  // bit 0 of the level

struct RefusalCase {
  const char* what;
  bool otherSeries;
  std::uint32_t gpioBase;
  std::uint8_t gpio;
  EFI_STATUS status;
};
class SetHubGpioRefuses : public ::testing::TestWithParam<RefusalCase> {};

// The status starts as success here and as 1 in the tests that expect success, so a call that
// never assigns it cannot pass.
TEST_P(SetHubGpioRefuses, WithoutTouchingAGpioRegister) {
  const auto& c = GetParam();
  PegBench b(c.otherSeries ? "{}" : R"({"hub": {"device_id": "0x9C43"}})");
  if (c.otherSeries) b.OtherHubSeries();
  // This register supplies the GPIO base. A value of 1 has nothing but the I/O flag in bit 0,
  // which leaves no address, so it must be refused just as zero is.
  b.Set("cfg:00:1f.0+0x48/32", c.gpioBase);
  EFI_STATUS st = 0;
  const auto& t = b.Run([&] { st = SetHubGpio(c.gpio, 1); });
  EXPECT_EQ(st, c.status);
  // Stricter than IoWrites: an access anywhere in I/O space fails, reads included. With a base of
  // zero, stray register accesses would land at low ports, outside the window IoWrites looks at.
  for (const auto& r : t) EXPECT_NE(r.space, sim::hw::Space::Io) << sim::hw::FormatLocation(r.Loc());
}
// 96 is the first number past the three banks, which end at 95, and 255 is the largest the field
// can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetHubGpioRefuses,
    ::testing::Values(RefusalCase{"Gpio96", false, kGpio, 96, EFI_INVALID_PARAMETER},
                      RefusalCase{"Gpio255", false, kGpio, 255, EFI_INVALID_PARAMETER},
                      RefusalCase{"HubOfAnotherSeries", true, kGpio, 50, EFI_UNSUPPORTED},
                      RefusalCase{"ZeroGpioBase", false, 0, 50, EFI_UNSUPPORTED},
                      RefusalCase{"OnlyTheIoFlagInGpioBase", false, 1, 50, EFI_UNSUPPORTED}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SlotReset, AssertAndReleaseDriveTheLevelsOfThePin) {
  PegBench b;
  b.Pin() = {50, 0x02};  // only bit 0 counts: asserted low
  EFI_STATUS a = 1, r = 1;
  b.Run([&] { a = AssertSlotReset(&b.Policy()); });
  EXPECT_EQ(a, EFI_SUCCESS);
  EXPECT_EQ(b.Get(Io(kGpio + 0x38)) & (1u << 18), 0u);
  // Runs on the same bench, so the release has to raise the bit that the assert has just left low.
  b.Run([&] { r = ReleaseSlotReset(&b.Policy()); });
  EXPECT_EQ(r, EFI_SUCCESS);
  EXPECT_EQ(b.Get(Io(kGpio + 0x38)) & (1u << 18), 1u << 18);
}

TEST(SlotReset, NoResetWiredIsUnsupported) {
  struct Case {
    const char* what;
    void (*edit)(PegBench&);
  };
  const Case cases[] = {
      {"revision 2 has no slot-reset record", [](PegBench& b) { b.Policy().Revision = 2; }},
      {"Enable other than 1", [](PegBench& b) { b.SlotReset().Enable = 2; }},
      {"no record", [](PegBench& b) { b.Pcie().PegSlotReset = nullptr; }},
      {"no pin", [](PegBench& b) { b.SlotReset().Pin = nullptr; }},
      {"no PCI Express record", [](PegBench& b) { b.Policy().PcieConfig = nullptr; }},
  };
  for (const auto& c : cases) {
    // A fresh bench for each case keeps the edits from adding up.
    PegBench b;
    c.edit(b);
    EFI_STATUS a = 0, r = 0;
    // The comma operator fixes the order, assert before release, within a single traced run.
    const auto& t = b.Run([&] { a = AssertSlotReset(&b.Policy()), r = ReleaseSlotReset(&b.Policy()); });
    EXPECT_EQ(a, EFI_UNSUPPORTED) << c.what;
    EXPECT_EQ(r, EFI_UNSUPPORTED) << c.what;
    EXPECT_EQ(IoWrites(t), 0u) << c.what;
  }
}

// Assert passes on the refusal of pin 96, while release reports success regardless. Release does
// return EFI_UNSUPPORTED when no reset is wired, so its status tells whether a reset is
// configured, not whether the pin moved.
TEST(SlotReset, ReleaseSucceedsEvenWhenTheHubRefusesThePin) {
  PegBench b;
  b.Pin().GpioNumber = 96;
  EFI_STATUS a = 0, r = 1;
  b.Run([&] { a = AssertSlotReset(&b.Policy()), r = ReleaseSlotReset(&b.Policy()); });
  EXPECT_EQ(a, EFI_INVALID_PARAMETER);
  EXPECT_EQ(r, EFI_SUCCESS);
}

// The Link Control writes of the three ports and the level writes of the pin, in order.
std::vector<std::string> PulseSteps(const std::vector<TraceRecord>& t) {
  std::vector<std::string> out;
  for (const auto& r : t) {
    if (r.dir != Dir::Write) continue;
    const auto l = r.Loc();
    // Bit 4 of Link Control is Link Disable, so "LD0+" means that the link of function 0 was
    // disabled and "LD0-" that it was enabled again.
    if (r.space == sim::hw::Space::Cfg && l.Device() == 1 && l.Register() == 0xB0)
      out.push_back("LD" + std::to_string(l.Function()) + ((r.value & 0x10) ? "+" : "-"));
    // Bit 18 at offset 0x38 belongs to pin 50. With a pin of another number, the words "low" and
    // "high" would no longer describe the reset.
    if (r.space == sim::hw::Space::Io && r.address == kGpio + 0x38)
      out.push_back((r.value & (1u << 18)) ? "high" : "low");
  }
  return out;
}

TEST(PulseSlotReset, LinksDisabledAroundTheResetAndEnabledBeforeItsRelease) {
  PegBench b;
  EFI_STATUS st = 1;
  // Zero stands for "not seen yet", so the loop below keeps the first match of each kind. The
  // exact sequence checked before it ensures that both writes are in the trace.
  double assertedAt = 0, enabledAt = 0;
  const auto& t = b.Run([&] { st = PulseSlotReset(b.Services(), b.Stall(), &b.Policy()); });
  EXPECT_EQ(st, EFI_SUCCESS);
  EXPECT_EQ(PulseSteps(t),
            (std::vector<std::string>{"LD0+", "LD1+", "LD2+", "low", "LD0-", "LD1-", "LD2-", "high"}));
  for (const auto& r : t) {
    if (r.space == sim::hw::Space::Io && r.dir == Dir::Write && r.address == kGpio + 0x38 && assertedAt == 0)
      assertedAt = double(r.timeNs) / 1000;
    // No function is checked, so this takes the first enable of the three, LD0-. The pin is still
    // low at that point and rises after LD2-, so the whole reset lasts longer than the interval
    // measured here.
    if (r.space == sim::hw::Space::Cfg && r.dir == Dir::Write && r.Loc().Register() == 0xB0 && !(r.value & 0x10) &&
        enabledAt == 0)
      enabledAt = double(r.timeNs) / 1000;
  }
  EXPECT_GE(enabledAt - assertedAt, 100.0) << "held in reset for 100 us";
}

TEST(PulseSlotReset, RefusedResetLeavesTheLinksEnabledAndSaysWhy) {
  struct Case {
    const char* what;
    bool otherSeries;
    std::uint32_t gpioBase;
  };
  for (const Case& c : {Case{"hub outside series 1 and 2", true, kGpio}, Case{"zero GpioBase", false, 0}}) {
    PegBench b;
    if (c.otherSeries) b.OtherHubSeries();
    b.Set("cfg:00:1f.0+0x48/32", c.gpioBase);
    EFI_STATUS st = 0;
    const auto& t = b.Run([&] { st = PulseSlotReset(b.Services(), b.Stall(), &b.Policy()); });
    EXPECT_EQ(st, EFI_UNSUPPORTED) << c.what;
    // The links are disabled before the refusal is known, so they must be enabled again on this
    // path too. Neither "low" nor "high" may appear, as the pin was never driven.
    EXPECT_EQ(PulseSteps(t), (std::vector<std::string>{"LD0+", "LD1+", "LD2+", "LD0-", "LD1-", "LD2-"})) << c.what;
    for (unsigned f = 0; f < 3; ++f) EXPECT_EQ(b.Get(Port(f, 0xB0, 16)) & 0x10, 0u) << c.what;
  }
}

// ---- RecoverLink ----

struct RecoveryCase {
  const char* what;
  std::uint8_t revision, forceSearch;
  bool equalizes;
  // Bits 3:0 are the speed and bits 9:4 the width: 0x0103 is speed 3 at x16, 0x0083 is speed 3 at
  // x8 and 0x0102 is speed 2 at x16.
  std::uint16_t linkStatus;  // after the pulse
  std::uint8_t minSpeed, minWidth;
  EFI_STATUS status;
  std::uint8_t recoveryFlag;
  bool expired;
};
class RecoverLinkCase : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoverLinkCase, PulsesWaitsAndJudgesTheLink) {
  const auto& c = GetParam();
  PegBench b;
  b.Policy().Revision = c.revision;
  b.Pcie().PegForceSearch = c.forceSearch;
  AgentDataHob hob{};
  // Bit 1 of Link Status 2 is Equalization Complete. It appears after 20 ms, so the code has to
  // poll for it; in the case that never equalizes the register stays at zero.
  b.ChangesAfter(0, 0xD2, 2, 0, c.equalizes ? 2 : 0, 20000);
  b.Hold(0, 0xB2, 2, c.linkStatus);
  // Bit 1 is set beforehand to show that both writes keep the other bits: 0x0002 becomes 0x8002
  // and then 0x0002 again.
  b.Set(Port(0, 0xDD8), 0x00000002);
  EFI_STATUS st = 1;
  const auto& t = b.Run(
      [&] { st = RecoverLink(b.Services(), &b.Policy(), &hob, b.Stall(), PegPortRef{0, 1, 0, 3}, c.minSpeed, c.minWidth); });
  EXPECT_EQ(st, c.status);
  EXPECT_EQ(hob.PegRecoveryFlag, c.recoveryFlag);
  // Checked for all the cases, so bit 15 is set and cleared even where revision 1 makes the result
  // EFI_UNSUPPORTED.
  EXPECT_EQ(Writes(t, Port(0, 0xDD8)), (std::vector<std::uint64_t>{0x8002, 0x0002})) << "bit 15 held, then cleared";
  // A link that is too slow or too narrow and an equalization that never completes both return
  // EFI_TIMEOUT. The recorded expired wait is what tells them apart.
  EXPECT_EQ(b.ExpiredWaits().empty(), !c.expired);
  if (c.expired) {
    EXPECT_EQ(b.ExpiredWaits().front(), Expired(wait_codes::kPegRecoveryEqualization, 0));
  }
  EXPECT_LE(Reads(t, Port(0, 0xD2, 16)), 100u) << "the equalization wait is bounded";
}
// The flag is 1 unless searches are forced, and revision 1 sets it even then. In "NeverEqualizes"
// the link already reports speed 3 at x16, so a good link status alone does not make the recovery
// succeed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecoverLinkCase,
    ::testing::Values(RecoveryCase{"RecoveredAtSpeedAndWidth", 12, 0, true, 0x0103, 3, 16, EFI_SUCCESS, 1, false},
                      RecoveryCase{"ForcedSearchesDoNotMarkTheBlock", 12, 1, true, 0x0103, 3, 16, EFI_SUCCESS, 0, false},
                      RecoveryCase{"RevisionOneAlwaysMarks", 1, 1, true, 0x0103, 3, 16, EFI_UNSUPPORTED, 1, false},
                      RecoveryCase{"NarrowerThanAsked", 12, 0, true, 0x0083, 3, 16, EFI_TIMEOUT, 1, false},
                      RecoveryCase{"SlowerThanAsked", 12, 0, true, 0x0102, 3, 16, EFI_TIMEOUT, 1, false},
                      RecoveryCase{"NeverEqualizes", 12, 0, false, 0x0103, 3, 16, EFI_TIMEOUT, 1, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RecoverLink, WithoutTheBlockNothingIsMarked) {
  PegBench b;
  // Equalization reads as complete from the start and the link meets the request, so the null
  // block is the one thing out of the ordinary. It must neither be written through nor change the
  // result.
  b.Hold(0, 0xD2, 2, 2);
  b.Hold(0, 0xB2, 2, 0x0103);
  EFI_STATUS st = 1;
  b.Run([&] { st = RecoverLink(b.Services(), &b.Policy(), nullptr, b.Stall(), PegPortRef{0, 1, 0, 3}, 3, 16); });
  EXPECT_EQ(st, EFI_SUCCESS);
}

}  // namespace
}  // namespace pegtest
