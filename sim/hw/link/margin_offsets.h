// The receiver's margin offset as the root port decodes it from a lane's registers: three values
// in the lane's bundle registers (A in bits 17:10 and C in bit 28 of + 0x900, B in bits 16:11 of
// + 0x90C) and an enable in the lane register (bit 10 of + 0xA00 + 0x10 × lane). Each offset step
// 1 to 24 is one (A, B, C) combination; the decoder holds its own copy of the combinations, apart
// from the firmware's, so a value mistyped in either shows up as a lane that margins wrongly.
#pragma once
#include <cstdint>
#include <optional>

namespace sim::hw::link {

inline constexpr unsigned kMaxMarginOffsetStep = 24;

struct MarginOffsetCode {
  std::uint8_t a = 0;  // 8 bits
  std::uint8_t b = 0;  // 6 bits
  std::uint8_t c = 0;  // 1 bit
  friend bool operator==(const MarginOffsetCode&, const MarginOffsetCode&) = default;
};

// Register offsets (in 0:1.0) and fields the decoder reads.
namespace marginreg {
constexpr std::uint32_t BundleA(unsigned bundle) { return 0x900 + 0x20 * bundle; }
constexpr std::uint32_t BundleB(unsigned bundle) { return 0x90C + 0x20 * bundle; }
constexpr std::uint32_t Lane(unsigned lane) { return 0xA00 + 0x10 * lane; }
inline constexpr std::uint32_t kLaneEnable = 1u << 10;
inline constexpr unsigned kAShift = 10, kCShift = 28, kBShift = 11;
inline constexpr std::uint32_t kAMask = 0xFFu << kAShift, kCMask = 1u << kCShift, kBMask = 0x3Fu << kBShift;
}  // namespace marginreg

// The combination of a step (1 to 24); nothing for any other step.
std::optional<MarginOffsetCode> MarginOffsetCodeOf(unsigned step);
// The step a combination stands for; nothing when no step has it.
std::optional<unsigned> MarginOffsetStepOf(MarginOffsetCode code);

// The fields as they sit in the two bundle registers.
MarginOffsetCode MarginOffsetCodeFrom(std::uint32_t bundleA, std::uint32_t bundleB);

}  // namespace sim::hw::link
