// The thermal step (the sensor's temporary window, the memory-throttling pins) and the
// interrupt-controller step (range select, identifier, series-2 entry mode).
#include <gtest/gtest.h>

#include "firmware/hub_init/hub_steps.h"
#include "tests/support/hub_fixture.h"

namespace {

using sim::hw::Dir;
using sim::hw::Space;
using testsupport::Accesses;
using testsupport::HubStepFixture;
using testsupport::ValuesOf;

// Runs the step once and returns its accesses. The status is checked inside the lambda, so callers
// look only at the trace and the registers; they have to set the policy before calling.
std::vector<sim::hw::TraceRecord> Thermal(HubStepFixture& fx) {
  return fx.Run([&] { EXPECT_EQ(hub_init::ThermalStep(fx.Services(), &fx.Policy().top), EFI_SUCCESS); }, "HubBringup");
}
std::vector<sim::hw::TraceRecord> IoApic(HubStepFixture& fx) {
  return fx.Run([&] { EXPECT_EQ(hub_init::IoApicStep(fx.Services(), &fx.Policy().top), EFI_SUCCESS); }, "HubBringup");
}

// Memory writes inside the temporary window, as (offset, value), in order.
std::vector<std::pair<std::uint32_t, std::uint64_t>> WindowWrites(const std::vector<sim::hw::TraceRecord>& trace) {
  // Covers one 4 KiB page from the temporary base and turns addresses into offsets, so the
  // expected lists read like register tables. It also checks that each write was claimed, which
  // fails if the step writes before opening the window or after closing it.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
  for (const auto& r : trace)
    if (r.space == Space::Mem && r.dir == Dir::Write && r.address >= testsupport::kHubTempBase &&
        r.address < testsupport::kHubTempBase + 0x1000) {
      EXPECT_EQ(r.status, sim::hw::AccessStatus::Ok) << "the window was not decoding at " << std::hex << r.address;
      out.push_back({std::uint32_t(r.address - testsupport::kHubTempBase), r.value});
    }
  return out;
}

// Compares whole sequences, so an extra, missing or swapped write fails as well as a wrong value.
TEST(ThermalStep, WindowIsOpenedUsedAndReleased) {
  HubStepFixture fx;
  const auto trace = Thermal(fx);
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {
      {0x10, 0x0154}, {0x06, 0xFF}, {0x80, 0xFF}, {0x84, 0x00}, {0x82, 0x00}};
  EXPECT_EQ(WindowWrites(trace), expected);  // descriptor word 15 bit 14 clear: no + 0x0A
  // Base, enable, then enable off and base 0: the window is gone afterwards.
  EXPECT_EQ(ValuesOf(Accesses(trace, Dir::Write, "cfg:00:1f.6+0x40/32")),
            (std::vector<std::uint64_t>{testsupport::kHubTempBase, testsupport::kHubTempBase | 1, testsupport::kHubTempBase, 0}));
  // The upper half of the 64-bit base is written once, with 0, which keeps the window below 4 GiB.
  EXPECT_EQ(ValuesOf(Accesses(trace, Dir::Write, "cfg:00:1f.6+0x44/32")), std::vector<std::uint64_t>{0});
  EXPECT_EQ(fx.Get("cfg:00:1f.6+0x40/32"), 0u);
  // Section 4, word 15 selected through the hardware's Rcba.
  EXPECT_EQ(fx.Get("mem:0xfed1f8b0/32") & 0x7FFC, 0x403Cu);
}

TEST(ThermalStep, DescriptorBitAddsTheExtraSetting) {
  // Key "4:15" is section 4, word 15, the one the step selects, and 0x00004000 is bit 14 alone. It
  // adds a sixth write after the usual five.
  HubStepFixture fx(R"({"hub": {"flash_descriptor": {"dwords": {"4:15": "0x00004000"}}}})");
  const auto writes = WindowWrites(Thermal(fx));
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_EQ(writes.back(), (std::pair<std::uint32_t, std::uint64_t>{0x0A, 0x01}));
}

struct PinCase {
  const char* what;
  bool enable;
  std::uint8_t c, d;
  std::uint32_t low, high;  // Rcba + 0x33D4, + 0x33C8 afterwards, from all ones
};
class ThrottlePins : public ::testing::TestWithParam<PinCase> {};

// Both registers start as all ones, so a bit that the step clears shows up and a neighbour that it
// should leave alone is seen to survive.
TEST_P(ThrottlePins, BitsLandWhereTheyBelong) {
  const PinCase& p = GetParam();
  HubStepFixture fx(R"({"hub": {"rcba": {"init": {"0x33d4": "0xffffffff", "0x33c8": "0xffffffff"}}}})");
  fx.Policy().throttling.Enable = p.enable;
  fx.Policy().throttling.PinCtlC = p.c;
  fx.Policy().throttling.PinCtlD = p.d;
  const auto trace = Thermal(fx);
  EXPECT_EQ(fx.Get("mem:0xfed1f3d4/32"), p.low);
  EXPECT_EQ(fx.Get("mem:0xfed1f3c8/32"), p.high);
  // When throttling is off, an unchanged value is not enough: the register must not be written at
  // all.
  if (!p.enable) EXPECT_TRUE(Accesses(trace, Dir::Write, "mem:0xfed1f3d4/32").empty());
}

// In these rows a set bit n of PinCtlD clears bits 12 + n and 28 + n of the low register and bit 8
// + n of the high one. D = 3 gives 0xCFFFCFFF, D = 7 gives 0x8FFF8FFF. Bit 11 of the high register
// clears with C = 7 and stays with C = 0, hence 0xFFFFF4FF against 0xFFFFF8FF.
INSTANTIATE_TEST_SUITE_P(Pins, ThrottlePins,
                         ::testing::Values(PinCase{"board_values", true, 7, 3, 0xCFFFCFFF, 0xFFFFF4FF},
                                           PinCase{"pin_d_only", true, 0, 7, 0x8FFF8FFF, 0xFFFFF8FF},
                                           PinCase{"off", false, 7, 3, 0xFFFFFFFF, 0xFFFFFFFF}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(IoApicStep, SameRangeIsOnlyEnabledAndTheIdentifierWritten) {
  HubStepFixture fx;
  const auto trace = IoApic(fx);
  // One read-modify-write: the enable; no low-byte write.
  EXPECT_EQ(ValuesOf(Accesses(trace, Dir::Write, "mem:0xfed1f1fe/16")), std::vector<std::uint64_t>{0x0100});
  // The index register is set to 0 twice, once to read the current identifier and once more before
  // writing the new one.
  EXPECT_EQ(ValuesOf(Accesses(trace, Dir::Write, "mem:0xfec00000/8")), (std::vector<std::uint64_t>{0x00, 0x00}));
  EXPECT_EQ(ValuesOf(Accesses(trace, Dir::Write, "mem:0xfec00010/32")), std::vector<std::uint64_t>{0x02000000});
  // The data register shows whatever the index names, so the index is set before the identifier is
  // read back.
  fx.Set("mem:0xfec00000/8", 0);
  EXPECT_EQ(fx.Get("mem:0xfec00010/32") >> 24, 2u);
}

TEST(IoApicStep, NewRangeIsSwitchedOffMovedAndSwitchedOn) {
  // The seed is a dword at 0x31FC, so its upper half, 0x0100, lands in the word at 0x31FE.
  HubStepFixture fx(R"({"hub": {"rcba": {"init": {"0x31fc": "0x01000000"}}}})");  // page 0, enabled
  fx.Policy().ioApic.RangeSelect = 3;
  const auto trace = IoApic(fx);
  // Off, then the new page, then on again: bit 8 is clear while the low byte changes from 0 to 3,
  // so the APIC does not decode during the move.
  EXPECT_EQ(ValuesOf(Accesses(trace, Dir::Write, "mem:0xfed1f1fe/16")), (std::vector<std::uint64_t>{0x0000, 0x0003, 0x0103}));
  // The identifier went to the APIC at its new page, nothing to the old one.
  EXPECT_FALSE(Accesses(trace, Dir::Write, "mem:0xfec03010/32").empty());
  EXPECT_TRUE(Accesses(trace, Dir::Write, "mem:0xfec00010/32").empty());
}

struct IdCase {
  const char* what;
  std::uint8_t hardware, policy;
  bool written;
};
class IoApicId : public ::testing::TestWithParam<IdCase> {};

// The identifier field has four bits, so 15 is the largest value the step takes and 16 is ignored.
TEST_P(IoApicId, WrittenOnlyWhenDifferentAndBelowSixteen) {
  const IdCase& c = GetParam();
  // The longest text, with a three-digit id, has 33 characters, so it fits with its terminator.
  char overlay[64];
  std::snprintf(overlay, sizeof overlay, R"({"hub": {"io_apic": {"id": %u}}})", c.hardware);
  HubStepFixture fx(overlay);
  fx.Policy().ioApic.IoApicId = c.policy;
  const auto trace = IoApic(fx);
  EXPECT_EQ(Accesses(trace, Dir::Write, "mem:0xfec00010/32").size(), c.written ? 1u : 0u);
  // One index write belongs to reading the current identifier, which happens even for the ignored
  // 16. A second one comes only before a write.
  EXPECT_EQ(Accesses(trace, Dir::Write, "mem:0xfec00000/8").size(), c.written ? 2u : 1u);
  fx.Set("mem:0xfec00000/8", 0);
  EXPECT_EQ(fx.Get("mem:0xfec00010/32") >> 24, c.written ? c.policy : c.hardware);
}

INSTANTIATE_TEST_SUITE_P(Ids, IoApicId,
                         ::testing::Values(IdCase{"different", 0, 2, true}, IdCase{"same", 2, 2, false},
                                           IdCase{"sixteen_is_ignored", 1, 16, false},
                                           IdCase{"fifteen_is_taken", 1, 15, true}),
                         [](const auto& info) { return std::string(info.param.what); });

struct EntryModeCase {
  const char* what;
  const char* overlay;
  std::uint8_t series;
  std::uint8_t entryMode;
  bool bit11;
};
class EntryMode : public ::testing::TestWithParam<EntryModeCase> {};

// The expected bit is the reverse of the policy value: EntryMode 0 on series 2 sets bit 11 of the
// word at Rcba + 0x31FE, and EntryMode 1 leaves it clear.
TEST_P(EntryMode, OnlySeriesTwoWithTheBitClear) {
  const EntryModeCase& c = GetParam();
  // The series is passed to the fixture beside the overlay, so a series 2 case needs both: the
  // board's device identifier and the number 2.
  HubStepFixture fx(c.overlay, c.series);
  fx.Policy().ioApic.EntryMode = c.entryMode;
  IoApic(fx);
  EXPECT_EQ((fx.Get("mem:0xfed1f1fe/16") & 0x0800) != 0, c.bit11);
}

constexpr const char* kSeries2 = R"({"hub": {"device_id": "0x9C43", "revision_id": "0x02"}})";
// The second row differs from the first only in EntryMode. The third keeps EntryMode 0 but uses a
// series 1 board, so a step that looked at the policy alone would fail it.
INSTANTIATE_TEST_SUITE_P(Modes, EntryMode,
                         ::testing::Values(EntryModeCase{"series2_clear", kSeries2, 2, 0, true},
                                           EntryModeCase{"series2_set", kSeries2, 2, 1, false},
                                           EntryModeCase{"series1_clear", "{}", 1, 0, false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
