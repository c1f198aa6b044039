// The lane model's only source of randomness: splitmix64, keyed by the board seed and by what is
// being drawn (which lane, which coefficient point, which dwell, which read). Keying every draw
// instead of advancing one shared stream keeps each answer independent of the order in which the
// devices ask, so a run repeats exactly and a change in one device cannot reshuffle another.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace sim::hw::link {

constexpr std::uint64_t SplitMix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// One 64-bit draw for a seed and a list of keys.
constexpr std::uint64_t KeyedDraw(std::uint64_t seed, std::initializer_list<std::uint64_t> keys) {
  std::uint64_t h = SplitMix64(seed);
  for (std::uint64_t k : keys) h = SplitMix64(h ^ k);
  return h;
}

// A draw as a double in [0, 1), from its top 53 bits.
constexpr double UnitInterval(std::uint64_t draw) { return double(draw >> 11) * (1.0 / 9007199254740992.0); }

// What a draw is for; part of every key so that two kinds of draw never share a value.
enum class DrawKind : std::uint64_t { Ripple = 0x5249, Errors = 0x4552, Parameter = 0x5041 };

}  // namespace sim::hw::link
