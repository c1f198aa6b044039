// The receiver parameters of each lane that adapt by themselves (0x31 to 0x36), as the lane
// calibration sees them through the bundle registers: every read shows one value of the lane's
// board-given distribution, drawn from the seed and the read's index, until the firmware writes a
// value, which then sticks. Any other parameter number is plain storage (0 until written).
//
// The bank keeps only what hardware keeps: written values and how many reads each parameter has
// had (the read index of the next draw). Reset() is a platform reset.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "sim/hw/link/lane_settings.h"

namespace sim::hw::link {

inline constexpr unsigned kLaneParameterNumbers = 64;  // the 6-bit parameter field
inline constexpr std::uint16_t kLaneParameterDataMask = 0x3FFF;  // the 14-bit data field

class LaneParameterBank {
 public:
  // Validates the description (LaneModelError on a field that cannot describe a lane).
  explicit LaneParameterBank(const LaneModelSettings& settings);

  // What the `readIndex`-th read of a sampled parameter (0x31 to 0x36) shows while unwritten.
  std::uint8_t Sample(unsigned lane, unsigned parameter, std::uint64_t readIndex) const;

  // A read through the bundle register: the written value, else the next sample.
  std::uint16_t Read(unsigned lane, unsigned parameter);
  void Write(unsigned lane, unsigned parameter, std::uint16_t data);

  // For reports: the value the firmware left in a parameter, and how often it was read.
  std::optional<std::uint16_t> Written(unsigned lane, unsigned parameter) const;
  std::uint64_t Reads(unsigned lane, unsigned parameter) const;

  void Reset();

 private:
  struct Cell {
    std::optional<std::uint16_t> written;
    std::uint64_t reads = 0;
  };
  Cell& At(unsigned lane, unsigned parameter);
  const Cell& At(unsigned lane, unsigned parameter) const;

  LaneModelSettings settings_;
  std::array<std::array<Cell, kLaneParameterNumbers>, kLaneCount> cells_{};
};

}  // namespace sim::hw::link
