/*
 * Serves parameter reads from a grid of cells, each with an optional written value and a read
 * counter. Read takes the counter as the draw index and advances it, then returns the written
 * value if there is one, a sample for a self-adapting parameter, or 0. Sample itself changes
 * nothing, so a given index can be asked for again and shows the same value.
 */
#include "sim/hw/link/lane_parameters.h"

#include <numeric>
#include <string>

#include "sim/hw/link/splitmix64.h"

namespace sim::hw::link {

namespace {

bool IsSampled(unsigned parameter) {
  return parameter >= kFirstLaneParameter && parameter < kFirstLaneParameter + kLaneParameterCount;
}

}  // namespace

LaneParameterBank::LaneParameterBank(const LaneModelSettings& settings) : settings_(settings) {
  // Sample relies on this: at least one value, and either no weights or one nonzero weight per
  // value.
  ValidateLaneModelSettings(settings_);
}

LaneParameterBank::Cell& LaneParameterBank::At(unsigned lane, unsigned parameter) {
  // Shares the const overload's range checks; casting const away is valid because this object is
  // not const here.
  return const_cast<Cell&>(static_cast<const LaneParameterBank*>(this)->At(lane, parameter));
}

const LaneParameterBank::Cell& LaneParameterBank::At(unsigned lane, unsigned parameter) const {
  if (lane >= kLaneCount) throw LaneModelError("lane " + std::to_string(lane) + ": lanes are 0 to 15");
  if (parameter >= kLaneParameterNumbers)
    throw LaneModelError("lane parameter " + std::to_string(parameter) + ": parameters are 0 to 63");
  return cells_[lane][parameter];
}

std::uint8_t LaneParameterBank::Sample(unsigned lane, unsigned parameter, std::uint64_t readIndex) const {
  if (lane >= kLaneCount || !IsSampled(parameter))
    throw LaneModelError("lane " + std::to_string(lane) + " parameter " + std::to_string(parameter) +
                         ": only parameters 0x31 to 0x36 of lanes 0 to 15 are sampled");
  // The array starts at the first sampled parameter, so 0x33 is entry 2.
  const ParameterDistribution& d = settings_.lanes[lane].parameters[parameter - kFirstLaneParameter];
  if (d.values.size() == 1) return d.values.front();
  const std::uint64_t total =
      d.weights.empty() ? d.values.size() : std::accumulate(d.weights.begin(), d.weights.end(), std::uint64_t{0});
  // Scaling a unit draw maps it onto [0, total) without the bias a modulo would add.
  const std::uint64_t draw =
      KeyedDraw(settings_.seed, {std::uint64_t(DrawKind::Parameter), lane, parameter, readIndex});
  // Values 10, 11 and 12 with weights 1, 2 and 1 total 4. A unit draw of 0.6 gives pick 2; passing
  // the first weight leaves 1, which is below 2, so 11 is shown.
  std::uint64_t pick = static_cast<std::uint64_t>(UnitInterval(draw) * double(total));
  for (std::size_t i = 0; i < d.values.size(); ++i) {
    const std::uint64_t weight = d.weights.empty() ? 1 : d.weights[i];
    if (pick < weight) return d.values[i];
    pick -= weight;
  }
  // Reached only if rounding lifts the pick to the total, past the last weight.
  return d.values.back();
}

std::uint16_t LaneParameterBank::Read(unsigned lane, unsigned parameter) {
  Cell& cell = At(lane, parameter);
  // Counted even when a written value hides the sample, so Reads reports every read.
  const std::uint64_t index = cell.reads++;
  if (cell.written) return *cell.written;
  return IsSampled(parameter) ? Sample(lane, parameter, index) : 0;
}

void LaneParameterBank::Write(unsigned lane, unsigned parameter, std::uint16_t data) {
  // Bits above the field are dropped, so 0x4005 is kept as 5. A written 0 still counts as written
  // and stops the sampling.
  At(lane, parameter).written = static_cast<std::uint16_t>(data & kLaneParameterDataMask);
}

std::optional<std::uint16_t> LaneParameterBank::Written(unsigned lane, unsigned parameter) const {
  return At(lane, parameter).written;
}

std::uint64_t LaneParameterBank::Reads(unsigned lane, unsigned parameter) const { return At(lane, parameter).reads; }

// Read counters restart as well, so the same series of samples repeats after a reset.
void LaneParameterBank::Reset() { cells_ = {}; }

}  // namespace sim::hw::link
