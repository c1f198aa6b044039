// The board's description of the sixteen graphics-port lanes: what each lane's channel is like,
// how its error counter reacts to a margin offset, and how its receiver's self-adapted parameters
// scatter. Plain integers in the units engineers quote (hundredths of a margin step, thousandths
// of full swing), so a board file says exactly what a lane is; everything the model answers —
// including the "true" answers that judge the firmware — follows from these numbers.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sim::hw::link {

inline constexpr unsigned kLaneCount = 16;
inline constexpr unsigned kFirstLaneParameter = 0x31;  // the six parameters the calibration samples
inline constexpr unsigned kLaneParameterCount = 6;     // 0x31 to 0x36

// A description that cannot be a lane. what() is one line, "PATH: problem", with PATH relative to
// the lane model's settings (for example "lanes/3/fullSwing"); the board loader prefixes its own.
struct LaneModelError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// How one receiver parameter scatters from read to read while it adapts: each read draws one of
// `values` (6-bit, distinct) with probability proportional to its weight (all equal when
// `weights` is empty). One value is a parameter that never moves; two or three close values one
// that dithers; more than ten one that never settles.
struct ParameterDistribution {
  std::vector<std::uint8_t> values{0x20};
  std::vector<std::uint32_t> weights;
};

struct LaneSettings {
  // Full swing the lane reports (1 to 63): the scale of every coefficient on this lane.
  unsigned fullSwing = 48;

  // Where the eye is widest. Either the coefficient point of a preset (0 to 9) at this lane's
  // full swing, or, when no preset is given, a point in the pre/post-cursor plane in thousandths
  // of full swing (main being the rest of the swing).
  std::optional<unsigned> optimumPreset;
  unsigned optimumPrePermille = 100;
  unsigned optimumPostPermille = 200;

  // Margin at the optimum, in hundredths of a margin step (negative: the lane never runs clean).
  std::int32_t peakMarginCentisteps = 1200;
  // Margin lost per tenth of full swing of distance from the optimum, in hundredths of a step:
  // along the pre-cursor, along the post-cursor, and for a swing (pre + main + post) that misses
  // the full swing. The three combine as an elliptical distance, so margin falls off steadily in
  // every direction from the optimum.
  std::uint32_t preFalloffCentisteps = 600;
  std::uint32_t postFalloffCentisteps = 400;
  std::uint32_t swingFalloffCentisteps = 800;

  // Roughness of the channel when noise is on: a fixed, seeded offset of at most this many
  // hundredths of a step per coefficient point (part of the lane's true margin).
  std::uint32_t rippleCentisteps = 0;

  // Error counter: expected errors during 1,000 µs with the offset one step past the margin,
  // multiplied by `errorGrowthPerStep` (at least 2) for every further step. None at or below it.
  std::uint32_t errorsAtOneStep = 20;
  std::uint32_t errorGrowthPerStep = 10;
  // An offset this many hundredths of a step past the margin loses the link; none: never.
  std::optional<std::uint32_t> dropPastMarginCentisteps;

  // Receiver parameters 0x31 to 0x36, in that order.
  std::array<ParameterDistribution, kLaneParameterCount> parameters{};
};

struct LaneModelSettings {
  // Seeds every random draw of the model; the same seed gives the same run.
  std::uint64_t seed = 0;
  // Off: no channel ripple and error counts are their expected values (a board with known
  // answers). On: ripple as each lane says and error counts drawn around the expectation.
  bool noise = true;
  std::array<LaneSettings, kLaneCount> lanes{};
};

// Throws LaneModelError naming the first field that cannot describe a lane.
void ValidateLaneModelSettings(const LaneModelSettings& settings);

}  // namespace sim::hw::link
