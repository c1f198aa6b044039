#include <gtest/gtest.h>

#include "sim/hw/link/preset_coefficients.h"

using sim::hw::link::PresetCoefficients;
using sim::hw::link::TransmitterCoefficients;

namespace {

struct PresetCase {
  unsigned preset;
  unsigned fs;
  TransmitterCoefficients expected;
};

// Worked by hand from the cursor ratios (thousandths of full swing) and the remainder rule.
const PresetCase kCases[] = {
    {7, 63, {6, 44, 13}},   // 6.3 truncated; 12.6 has remainder 600, so 13
    {1, 63, {0, 52, 11}},   // 167: 10.521 rounds up
    {9, 63, {10, 53, 0}},   // 166: 10.458 stays 10 — the two ratios must not be swapped
    {0, 48, {0, 36, 12}},   {2, 48, {0, 38, 10}},  // 9.6 rounds up
    {3, 4, {0, 3, 1}},      // 0.5 exactly: remainder 500 rounds up
    {5, 48, {5, 43, 0}},    // 4.8 rounds up
    {6, 48, {6, 42, 0}},    {8, 48, {6, 36, 6}},
    {12, 63, {6, 44, 13}},  // above 9: preset 7
};

TEST(PresetCoefficients, MatchHandWorkedPoints) {
  for (const PresetCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "preset " << c.preset << " FS " << c.fs);
    const TransmitterCoefficients got = PresetCoefficients(c.preset, c.fs);
    EXPECT_EQ(got.pre, c.expected.pre);
    EXPECT_EQ(got.main, c.expected.main);
    EXPECT_EQ(got.post, c.expected.post);
  }
}

TEST(PresetCoefficients, PresetFourIsAllMainAndEveryPresetSpendsTheWholeSwing) {
  for (unsigned fs = 1; fs <= 63; ++fs) {
    EXPECT_EQ(PresetCoefficients(4, fs), (TransmitterCoefficients{0, std::uint8_t(fs), 0})) << fs;
    for (unsigned preset = 0; preset <= 9; ++preset) {
      const TransmitterCoefficients c = PresetCoefficients(preset, fs);
      EXPECT_EQ(c.pre + c.main + c.post, fs) << "preset " << preset << " FS " << fs;
    }
  }
}

}  // namespace
