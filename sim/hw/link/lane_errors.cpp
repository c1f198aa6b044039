/*
 * Converts how far a lane's offset lies past its margin into an error count for a stretch of time.
 * ErrorsDuring gets the margin from the channel and the mean from ExpectedErrors, then truncates
 * the mean or, with noise on, draws around it; PortErrorsDuring sums that over the lanes. The
 * model stores no counts or sample numbers, so the caller must supply a new sample index for each
 * stretch.
 */
#include "sim/hw/link/lane_errors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "sim/hw/link/splitmix64.h"

namespace sim::hw::link {

namespace {

// A Poisson count with mean `mean` from one keyed stream. Small means by inversion of the
// distribution function, large ones by the normal approximation; both bounded to five standard
// deviations so that a draw can never run away.
double PoissonDraw(double mean, std::uint64_t key) {
  const double spread = 5.0 * std::sqrt(mean);
  const double lo = std::max(0.0, std::floor(mean - spread));
  // A mean of 0.1 has a spread of 1.58, so the count stops at 3.
  const double hi = std::ceil(mean + spread) + 1.0;
  // The walk starts from exp(-mean), which underflows to 0 for means in the high hundreds and
  // would then never accumulate any probability.
  if (mean < 30.0) {
    const double u = UnitInterval(SplitMix64(key));
    double p = std::exp(-mean);
    double cumulative = p;
    double k = 0.0;
    // Each pass derives the next probability from the last. For mean 1 and u 0.5 the sum goes from
    // 0.368 to 0.736, giving 1. The bound ends the walk if rounding keeps the sum below u.
    while (u >= cumulative && k < hi) {
      k += 1.0;
      p *= mean / k;
      cumulative += p;
    }
    return k;
  }
  // Box-Muller; 1 - u keeps the logarithm away from 0.
  const double u1 = 1.0 - UnitInterval(SplitMix64(key));
  // Box-Muller needs two separate uniforms, so the second comes from an altered key.
  const double u2 = UnitInterval(SplitMix64(key ^ 0xB0B0B0B0ull));
  const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  return std::clamp(std::round(mean + z * std::sqrt(mean)), lo, hi);
}

}  // namespace

double LaneErrorModel::ExpectedErrors(unsigned lane, double marginSteps, unsigned offsetSteps,
                                      std::uint64_t durationNs) const {
  const double past = double(offsetSteps) - marginSteps;
  if (past <= 0.0) return 0.0;
  if (lane >= kLaneCount) throw LaneModelError("lane " + std::to_string(lane) + ": lanes are 0 to 15");
  const LaneSettings& s = channel_.Settings().lanes[lane];
  const double growth = s.errorGrowthPerStep;
  // Zero at the margin, errorsAtOneStep one step past it, then growth-fold per step.
  const double perMs = s.errorsAtOneStep * std::expm1(past * std::log(growth)) / (growth - 1.0);
  // The cap also keeps the later casts in range: 1e9 plus five standard deviations is still far
  // below the 32-bit limit.
  return std::min(perMs * (double(durationNs) / 1.0e6), kSaturation);
}

std::uint32_t LaneErrorModel::ErrorsDuring(const LaneUnderCount& state, std::uint64_t durationNs,
                                           std::uint64_t sampleIndex) const {
  const double margin = channel_.Margin(state.lane, state.forced);
  const double mean = ExpectedErrors(state.lane, margin, state.offsetSteps, durationNs);
  if (mean <= 0.0) return 0;
  const LaneModelSettings& settings = channel_.Settings();
  if (!settings.noise) return static_cast<std::uint32_t>(mean);
  // Offset and duration are not part of the key, so reusing a sample index for a lane reuses its
  // random draw.
  const std::uint64_t key = KeyedDraw(settings.seed, {std::uint64_t(DrawKind::Errors), state.lane, sampleIndex});
  return static_cast<std::uint32_t>(PoissonDraw(mean, key));
}

std::uint32_t LaneErrorModel::PortErrorsDuring(std::span<const LaneUnderCount> lanes, std::uint64_t durationNs,
                                               std::uint64_t sampleIndex) const {
  // Sixteen saturated lanes add up to 16e9, so the sum needs 64 bits before it is clamped.
  std::uint64_t sum = 0;
  for (const LaneUnderCount& lane : lanes) sum += ErrorsDuring(lane, durationNs, sampleIndex);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

bool LaneErrorModel::AnyBlocksGen3(std::span<const LaneUnderCount> lanes) const {
  return std::any_of(lanes.begin(), lanes.end(),
                     [&](const LaneUnderCount& l) { return channel_.BlocksGen3(l.lane, l.forced); });
}

bool LaneErrorModel::AnyOffsetDropsLink(std::span<const LaneUnderCount> lanes) const {
  return std::any_of(lanes.begin(), lanes.end(), [&](const LaneUnderCount& l) {
    return channel_.OffsetDropsLink(l.lane, l.forced, l.offsetSteps);
  });
}

}  // namespace sim::hw::link
