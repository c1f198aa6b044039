// Preset coefficients, the lane command words, the placement of a lane preset field and the
// capability walk on well-formed and malformed lists.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "firmware/agent_init/graphics_port/peg_capability_walk.h"
#include "firmware/agent_init/graphics_port/peg_coefficients.h"

using namespace agent_init;

namespace {

// Checks the arithmetic and bit layouts behind the lane presets without any hardware: a preset and
// a full swing become three cursor values, those values become a lane command word, and a preset
// becomes a masked register field. ExpectPresets compares ten presets at one full swing with
// hand-worked numbers. The capability walk runs against FakeHeader, a callable byte map that logs
// the offsets it is asked for, so the tests can bound how much a walk reads as well as check how
// it ends.
struct Expected {
  UINT8 pre, main, post;
};

// The index into the table is the preset number. A longer brace list fails to compile, but a
// shorter one would fill the missing presets with zeros, so a caller has to spell out all ten
// rows.
void ExpectPresets(UINT8 fs, const Expected (&want)[10]) {
  for (UINT8 preset = 0; preset < 10; ++preset) {
    const LaneCoefficients c = PresetCoefficients(preset, fs);
    EXPECT_EQ(c.Pre, want[preset].pre) << "preset " << int(preset) << " FS " << int(fs);
    EXPECT_EQ(c.Main, want[preset].main) << "preset " << int(preset) << " FS " << int(fs);
    EXPECT_EQ(c.Post, want[preset].post) << "preset " << int(preset) << " FS " << int(fs);
  }
}

}  // namespace

TEST(PresetCoefficients, SevenAtFullSwing63RoundsThePostCursorUp) {
  // Pre is 63 x 100 = 6300 thousandths, remainder 300, so 6. Post is 63 x 200 = 12600, remainder
  // 600, so 13. Main is what remains: 63 - 6 - 13 = 44.
  const LaneCoefficients c = PresetCoefficients(7, 63);
  EXPECT_EQ(c.Pre, 6) << "6.3 truncated";
  EXPECT_EQ(c.Post, 13) << "12.6: remainder 600 adds one";
  EXPECT_EQ(c.Main, 44);
}

// Worked by hand from the ratio table: 0/250, 0/167, 0/200, 0/125, 0/0, 100/0, 125/0, 100/200,
// 125/125, 166/0 thousandths, rounded half up.
TEST(PresetCoefficients, AllTenPresetsAtSeveralFullSwings) {
  // A swing of 63 tells the ratios 167 and 166 apart: preset 1 gives 10521 thousandths and rounds
  // to 11, preset 9 gives 10458 and rounds to 10.
  ExpectPresets(63, {{0, 47, 16}, {0, 52, 11}, {0, 50, 13}, {0, 55, 8}, {0, 63, 0},
                     {6, 57, 0}, {8, 55, 0}, {6, 44, 13}, {8, 47, 8}, {10, 53, 0}});
  ExpectPresets(48, {{0, 36, 12}, {0, 40, 8}, {0, 38, 10}, {0, 42, 6}, {0, 48, 0},
                     {5, 43, 0}, {6, 42, 0}, {5, 33, 10}, {6, 36, 6}, {8, 40, 0}});
  // A swing of 30 holds an exact tie: preset 0 gives 7500 thousandths, and the remainder of 500
  // rounds up to 8.
  ExpectPresets(30, {{0, 22, 8}, {0, 25, 5}, {0, 24, 6}, {0, 26, 4}, {0, 30, 0},
                     {3, 27, 0}, {4, 26, 0}, {3, 21, 6}, {4, 22, 4}, {5, 25, 0}});
  ExpectPresets(0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
}

TEST(PresetCoefficients, PresetFourGivesTheWholeSwingToTheMainCursor) {
  for (UINT8 fs = 0; fs < 64; ++fs) {
    const LaneCoefficients c = PresetCoefficients(4, fs);
    EXPECT_EQ(c.Main, fs);
    EXPECT_EQ(c.Pre + c.Post, 0);
  }
}

TEST(PresetCoefficients, PresetsAboveNineActAsSeven) {
  // Ten is the first value past the table and 0xFF the largest a UINT8 holds.
  for (UINT8 preset : {10, 12, 15, 0xFF}) {
    const LaneCoefficients c = PresetCoefficients(preset, 63);
    EXPECT_EQ(c.Pre, 6) << int(preset);
    EXPECT_EQ(c.Main, 44) << int(preset);
    EXPECT_EQ(c.Post, 13) << int(preset);
  }
}

TEST(PresetCoefficients, TheThreeCursorsAlwaysSumToTheFullSwing) {
  for (UINT8 preset = 0; preset < 10; ++preset)
    for (UINT8 fs = 0; fs < 64; ++fs) {
      const LaneCoefficients c = PresetCoefficients(preset, fs);
      // The sum is exact only if Main is the remainder. Rounding all three separately would break
      // it: preset 0 at 30 has 22.5 and 7.5, which would round to 23 + 8 = 31.
      EXPECT_EQ(c.Pre + c.Main + c.Post, fs) << int(preset) << "/" << int(fs);
      EXPECT_LE(c.Main, 63);
    }
}

TEST(LaneCommandWords, ReadCommandAndFullSwingField) {
  EXPECT_EQ(LaneReadCommand(0), 0x02840000u);
  EXPECT_EQ(LaneReadCommand(8), 0x02840000u | 8u << 19);
  // The lane sits in bits 22:19, which the base word leaves clear, so lane 15 gives 0x02FC0000.
  EXPECT_EQ(LaneReadCommand(15), 0x02840000u | 15u << 19);
  EXPECT_EQ(FullSwingFromLaneCommand(0x02840000u | 63u << 6), 63);
  EXPECT_EQ(FullSwingFromLaneCommand(0xFFFFF03Fu), 0) << "only bits 11:6";
  EXPECT_EQ(FullSwingFromLaneCommand(0x00000FC0u | 0x3F), 63);
  EXPECT_EQ(FullSwingFromLaneCommand(24u << 6), 24);
}

TEST(LaneCommandWords, CoefficientWriteCommandPlacesEachCursor) {
  // Main goes to bits 17:12, Pre to 11:6 and Post to 5:0, although the struct lists Pre first. Bit
  // 18 is the write enable.
  EXPECT_EQ(LaneCoefficientCommand(0, {6, 44, 13}), 0x40000u | 44u << 12 | 6u << 6 | 13u);
  EXPECT_EQ(LaneCoefficientCommand(15, {1, 2, 3}), 15u << 19 | 0x40000u | 2u << 12 | 1u << 6 | 3u);
  EXPECT_EQ(LaneCoefficientCommand(3, {0, 0, 0}), 3u << 19 | 0x40000u) << "the write enable is always set";
  // Cursors wider than six bits are cut, never carried into the next field.
  EXPECT_EQ(LaneCoefficientCommand(0, {0x40, 0x41, 0x7F}), 0x40000u | 1u << 12 | 0x3Fu);
}

TEST(LanePresetField, FieldsByFunctionAndLane) {
  // Lanes count from the function's first lane: 0, 8 or 12. Two lanes share a register, the odd
  // one 16 bits higher, and a nonzero field number moves the preset up by 8. Lane 10 of function 1
  // is its third lane, so it lands in 0xDA4, bits 11:8.
  const struct {
    UINT8 field, preset, function, lane;
    bool valid;
    UINT32 reg, andMask, orValue;
  } cases[] = {
      {0, 5, 0, 0, true, 0xDA0, 0xFFFFFFF0, 0x5},
      {1, 5, 0, 0, true, 0xDA0, 0xFFFFF0FF, 0x500},
      {0, 9, 0, 1, true, 0xDA0, 0xFFF0FFFF, 0x90000},
      {1, 9, 0, 1, true, 0xDA0, 0xF0FFFFFF, 0x9000000},
      {1, 7, 0, 15, true, 0xDBC, 0xF0FFFFFF, 0x7000000},
      {1, 3, 1, 9, true, 0xDA0, 0xF0FFFFFF, 0x3000000},  // lane 9 is the second lane of 0:1.1
      {2, 3, 1, 10, true, 0xDA4, 0xFFFFF0FF, 0x300},     // any nonzero field is the upstream one
      {1, 3, 2, 9, false, 0, 0, 0},                      // 0:1.2 starts at lane 12
      {1, 3, 1, 7, false, 0, 0, 0},
      {1, 4, 2, 13, true, 0xDA0, 0xF0FFFFFF, 0x4000000},
      {1, 4, 2, 15, true, 0xDA4, 0xF0FFFFFF, 0x4000000},
      {1, 4, 0, 16, false, 0, 0, 0},
      {1, 4, 3, 15, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const LanePresetField f = LanePresetFieldPlacement(c.field, c.preset, c.function, c.lane);
    EXPECT_EQ(f.Valid, c.valid) << int(c.function) << "/" << int(c.lane);
    // For a rejected lane the zeros in the table are fillers, so the other members are not
    // compared.
    if (!c.valid) continue;
    EXPECT_EQ(f.Register, c.reg) << int(c.function) << "/" << int(c.lane);
    EXPECT_EQ(f.And, c.andMask) << int(c.function) << "/" << int(c.lane);
    EXPECT_EQ(f.Or, c.orValue) << int(c.function) << "/" << int(c.lane);
  }
}

TEST(LanePresetField, APresetNeverSpillsIntoTheNeighbouringField) {
  const LanePresetField f = LanePresetFieldPlacement(0, 0x17, 0, 0);
  EXPECT_EQ(f.Or, 0x7u);
  // The Or bits must lie wholly inside the bits that And clears; otherwise a read-modify-write
  // would alter the neighbour.
  EXPECT_EQ(f.Or & ~f.And & 0xFFFFFFFFu, f.Or);
}

namespace {

// A function's configuration header as bytes; unlisted bytes read 0.
struct FakeHeader {
  std::map<UINT32, UINT8> bytes;
  // Mutable because the call operator is const yet has to log. The counts below also depend on the
  // walk using this very object and not a copy.
  mutable std::vector<UINT32> reads;
  UINT8 operator()(UINT32 offset) const {
    reads.push_back(offset);
    auto it = bytes.find(offset);
    return it == bytes.end() ? 0 : it->second;
  }
  void Cap(UINT8 at, UINT8 id, UINT8 next) {
    // An entry is two bytes: the ID, then the pointer to the next entry.
    bytes[at] = id;
    bytes[at + 1u] = next;
  }
};

}  // namespace

TEST(CapabilityWalk, FindsTheCapabilityAlongTheList) {
  FakeHeader h;
  h.bytes[0x34] = 0x40;
  h.Cap(0x40, 0x01, 0x50);  // power management
  h.Cap(0x50, 0x05, 0x62);  // MSI; the low two bits of a pointer are masked off
  h.Cap(0x60, 0x10, 0x00);  // PCI Express
  const CapabilityWalk w = WalkCapabilities(h, kPciExpressCapabilityId);
  EXPECT_EQ(w.End, CapabilityWalkEnd::Found);
  EXPECT_EQ(w.Offset, 0x60);
  EXPECT_EQ(FindCapability(h, 0x05), 0x50);
  EXPECT_EQ(FindCapability(h, 0x11), 0) << "absent";
  EXPECT_EQ(WalkCapabilities(h, 0x11).End, CapabilityWalkEnd::EndOfList);
}

TEST(CapabilityWalk, EmptyListAndNothingAnswering) {
  FakeHeader empty;
  EXPECT_EQ(WalkCapabilities(empty, 0x10).End, CapabilityWalkEnd::EndOfList);
  EXPECT_EQ(empty.reads.size(), 1u) << "a zero pointer ends the walk at once";

  FakeHeader gone;
  // All ones is what configuration reads return when no device answers, so 0xFF is told apart from
  // an empty list.
  gone.bytes[0x34] = 0xFF;
  EXPECT_EQ(WalkCapabilities(gone, 0x10).End, CapabilityWalkEnd::NoList);
  EXPECT_EQ(gone.reads.size(), 1u);
}

TEST(CapabilityWalk, ALoopingListStopsWithinTheBound) {
  FakeHeader h;
  h.bytes[0x34] = 0x40;
  h.Cap(0x40, 0x01, 0x48);
  h.Cap(0x48, 0x05, 0x40);  // back to the first
  const CapabilityWalk w = WalkCapabilities(h, 0x10);
  EXPECT_EQ(w.End, CapabilityWalkEnd::Malformed);
  EXPECT_EQ(w.Offset, 0);
  // One read for the list head, then at most an ID and a next pointer for each of the 48 entries:
  // 97 reads.
  EXPECT_LE(h.reads.size(), 1 + 2 * kMaxCapabilities);

  FakeHeader self;
  self.bytes[0x34] = 0x80;
  self.Cap(0x80, 0x09, 0x80);
  EXPECT_EQ(WalkCapabilities(self, 0x10).End, CapabilityWalkEnd::Malformed);
}

TEST(CapabilityWalk, FortyEightEntriesAreAllowedAndTheFortyNinthIsNot) {
  FakeHeader h;
  h.bytes[0x34] = 0x40;
  for (UINT32 i = 0; i < kMaxCapabilities; ++i) {
    // Four-byte steps from 0x40 fill the space up to 0x100 exactly: entry 48 is at 0x40 + 4 x 47 =
    // 0xFC.
    const UINT8 at = UINT8(0x40 + 4 * i);
    h.Cap(at, 0x09, i + 1 == kMaxCapabilities ? 0 : UINT8(at + 4));
  }
  h.bytes[0xFC] = 0x10;  // the 48th entry is the one searched for
  EXPECT_EQ(FindCapability(h, 0x10), 0xFC);
  h.bytes[0xFD] = 0x40;  // a 49th entry: the list loops back
  // The ID is changed back so that no entry matches; a match would end the walk before the bound
  // is reached.
  h.bytes[0xFC] = 0x09;
  EXPECT_EQ(WalkCapabilities(h, 0x10).End, CapabilityWalkEnd::Malformed);
}

TEST(CapabilityWalk, APointerIntoTheHeaderIsMalformed) {
  // All four values are multiples of four, so masking the low bits leaves them as they are and the
  // lower limit of 0x40 has to reject them.
  for (UINT8 bad : {0x04, 0x10, 0x34, 0x3C}) {
    FakeHeader h;
    h.bytes[0x34] = 0x40;
    h.Cap(0x40, 0x01, bad);
    h.bytes[bad] = 0x10;  // would match if the walk followed it
    EXPECT_EQ(WalkCapabilities(h, 0x10).End, CapabilityWalkEnd::Malformed) << int(bad);
  }
  FakeHeader first;
  // The list head has to pass the same limit as the next pointers.
  first.bytes[0x34] = 0x08;
  EXPECT_EQ(WalkCapabilities(first, 0x10).End, CapabilityWalkEnd::Malformed);
}
