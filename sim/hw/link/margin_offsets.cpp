#include "sim/hw/link/margin_offsets.h"

#include <array>

namespace sim::hw::link {
namespace {

// Index: step − 1. Step 2 repeats B = 1 of step 1 (its A tells the two apart); from step 12 on
// the high range bit C is set and A starts over.
constexpr std::array<MarginOffsetCode, kMaxMarginOffsetStep> kCodes{{
    {0x40, 1, 0},  {0x21, 1, 0},  {0x40, 3, 0},  {0x50, 4, 0},  {0x61, 5, 0},  {0x80, 6, 0},
    {0x81, 7, 0},  {0xA1, 8, 0},  {0xC0, 9, 0},  {0xC1, 10, 0}, {0xE1, 11, 0}, {0x80, 12, 1},
    {0x81, 13, 1}, {0x91, 14, 1}, {0xA0, 15, 1}, {0xA1, 16, 1}, {0xB1, 17, 1}, {0xC0, 18, 1},
    {0xC1, 19, 1}, {0xD1, 20, 1}, {0xE0, 21, 1}, {0xE1, 22, 1}, {0xF1, 23, 1}, {0xF6, 24, 1},
}};

}  // namespace

std::optional<MarginOffsetCode> MarginOffsetCodeOf(unsigned step) {
  if (step < 1 || step > kMaxMarginOffsetStep) return std::nullopt;
  return kCodes[step - 1];
}

std::optional<unsigned> MarginOffsetStepOf(MarginOffsetCode code) {
  for (unsigned i = 0; i < kCodes.size(); ++i)
    if (kCodes[i] == code) return i + 1;
  return std::nullopt;
}

MarginOffsetCode MarginOffsetCodeFrom(std::uint32_t bundleA, std::uint32_t bundleB) {
  using namespace marginreg;
  return {std::uint8_t((bundleA & kAMask) >> kAShift), std::uint8_t((bundleB & kBMask) >> kBShift),
          std::uint8_t((bundleA & kCMask) >> kCShift)};
}

}  // namespace sim::hw::link
