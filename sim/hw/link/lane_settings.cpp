/*
 * Checks a lane description before the models compute with it, going lane by lane and throwing at
 * the first bad field. Fail builds the path and message for each error. Passing these checks is
 * what lets the margin, error and sampling code divide and index without checks of its own.
 */
#include "sim/hw/link/lane_settings.h"

#include <algorithm>
#include <string>

#include "sim/hw/link/preset_coefficients.h"

namespace sim::hw::link {

namespace {

[[noreturn]] void Fail(unsigned lane, const std::string& field, const std::string& problem) {
  throw LaneModelError("lanes/" + std::to_string(lane) + "/" + field + ": " + problem);
}

void ValidateDistribution(unsigned lane, unsigned index, const ParameterDistribution& d) {
  // The index counts from 0, so a bad value list for 0x33 on lane 3 is reported under
  // lanes/3/parameters/2/values.
  const std::string field = "parameters/" + std::to_string(index);
  if (d.values.empty()) Fail(lane, field + "/values", "needs at least one value");
  for (std::size_t i = 0; i < d.values.size(); ++i) {
    if (d.values[i] > kMaxCoefficient) Fail(lane, field + "/values", "values are 6-bit (0 to 63)");
    // Looks only at earlier entries, so a value does not match itself. A repeat would quietly
    // double that value's chance.
    if (std::find(d.values.begin(), d.values.begin() + i, d.values[i]) != d.values.begin() + i)
      Fail(lane, field + "/values", "value " + std::to_string(d.values[i]) + " is listed twice");
  }
  // No weights means equal chances, so this must return before the sizes are compared.
  if (d.weights.empty()) return;
  if (d.weights.size() != d.values.size()) Fail(lane, field + "/weights", "needs one weight per value");
  if (std::find(d.weights.begin(), d.weights.end(), 0u) != d.weights.end())
    Fail(lane, field + "/weights", "a weight of 0 would list a value that never shows");
}

}  // namespace

void ValidateLaneModelSettings(const LaneModelSettings& settings) {
  for (unsigned lane = 0; lane < kLaneCount; ++lane) {
    const LaneSettings& s = settings.lanes[lane];
    // Margins are divided by the full swing, so 0 cannot be allowed.
    if (s.fullSwing < 1 || s.fullSwing > kMaxCoefficient) Fail(lane, "fullSwing", "must be 1 to 63");
    if (s.optimumPreset && *s.optimumPreset > 9) Fail(lane, "optimumPreset", "presets are 0 to 9");
    if (s.optimumPrePermille + s.optimumPostPermille > 1000)
      Fail(lane, "optimumPrePermille", "pre- and post-cursor together exceed the full swing");
    // The error formula divides by growth minus 1, which would be 0 for a growth of 1.
    if (s.errorGrowthPerStep < 2) Fail(lane, "errorGrowthPerStep", "must be at least 2");
    for (unsigned p = 0; p < kLaneParameterCount; ++p) ValidateDistribution(lane, p, s.parameters[p]);
  }
}

}  // namespace sim::hw::link
