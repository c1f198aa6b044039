#include "sim/hw/link/preset_coefficients.h"

#include <array>

namespace sim::hw::link {

namespace {

struct PresetRatio {
  std::int32_t prePermille;
  std::int32_t postPermille;
};

// Indexed by preset. Preset 1 is 167 and preset 9 is 166: the two are different PCI Express
// de-emphasis and preshoot points whose ratios do not round the same way.
constexpr std::array<PresetRatio, 10> kPresetRatios{{
    {0, 250}, {0, 167}, {0, 200}, {0, 125}, {0, 0}, {100, 0}, {125, 0}, {100, 200}, {125, 125}, {166, 0},
}};

std::int32_t RoundedShare(std::int32_t fullSwing, std::int32_t permille) {
  const std::int32_t product = fullSwing * permille;
  return product / 1000 + (product % 1000 >= 500 ? 1 : 0);
}

}  // namespace

TransmitterCoefficients PresetCoefficients(unsigned preset, unsigned fullSwing) {
  const PresetRatio ratio = kPresetRatios[preset <= 9 ? preset : 7];
  const auto fs = static_cast<std::int32_t>(fullSwing);
  const auto pre = static_cast<std::uint8_t>(RoundedShare(fs, ratio.prePermille));
  const auto post = static_cast<std::uint8_t>(RoundedShare(fs, ratio.postPermille));
  const auto main = static_cast<std::uint8_t>(fullSwing - pre - post);
  return {pre, main, post};
}

}  // namespace sim::hw::link
