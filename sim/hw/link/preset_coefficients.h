// What a transmitter preset means as cursor coefficients at a lane's full swing: the preset
// definitions of PCI Express 3.0 written as pre- and post-cursor ratios in thousandths of full
// swing, rounded the way the root port's firmware rounds them. The lane model needs the rule for
// its own truth ("what margin does preset 3 give on lane 5?"); it is kept apart from the firmware's
// copy on purpose, so a mistake in one shows up as a difference against the other.
#pragma once
#include <cstdint>

namespace sim::hw::link {

// The three cursor fields of a lane command as the device decodes them (6 bits each).
struct TransmitterCoefficients {
  std::uint8_t pre = 0;
  std::uint8_t main = 0;
  std::uint8_t post = 0;
  friend bool operator==(const TransmitterCoefficients&, const TransmitterCoefficients&) = default;
};

inline constexpr unsigned kMaxCoefficient = 63;  // coefficients and full swing are 6-bit values

// Presets 0 to 9; any value above 9 means preset 7. Each ratio product is truncated and raised by
// one when the remainder of the division by 1000 is 500 or more; main is what is left of the
// full swing (8-bit arithmetic, as the firmware computes it).
TransmitterCoefficients PresetCoefficients(unsigned preset, unsigned fullSwing);

}  // namespace sim::hw::link
