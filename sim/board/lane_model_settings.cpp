/*
 * Builds lane model settings in layers: the model's defaults, the caller's full swing, the keys
 * under "all", then each lane's own entry. ReadLane serves the last two layers and uses a lane's
 * present value as the default for a key, so a layer changes only what it names. Bad values are
 * reported on the node that holds them, and the finished settings are then checked as a whole.
 */
#include "sim/board/lane_model_settings.h"

#include <algorithm>
#include <string>

#include "sim/hw/link/preset_coefficients.h"

namespace sim::board {
namespace {

using hw::link::LaneSettings;
using hw::link::ParameterDistribution;

constexpr std::uint64_t kMaxCentisteps = 100'000;  // 1,000 steps: far past any receiver's range

// Replaces the values, the weights or both. New values drop the old weights, which were matched to
// the old list; weights given alone are counted against the values already there.
void ReadDistribution(const BoardNode& n, ParameterDistribution& d) {
  if (n.Has("values")) {
    d.values.clear();
    for (const BoardNode& v : n.Items("values")) {
      const auto value = std::uint8_t(v.AsNumber(hw::link::kMaxCoefficient));
      if (std::find(d.values.begin(), d.values.end(), value) != d.values.end())
        n.Fail("values", "value " + std::to_string(value) + " is listed twice");
      d.values.push_back(value);
    }
    if (d.values.empty()) n.Fail("values", "needs at least one value");
    d.weights.clear();
  }
  if (n.Has("weights")) {
    d.weights.clear();
    for (const BoardNode& w : n.Items("weights")) {
      const auto weight = std::uint32_t(w.AsNumber(0xFFFFFFFF));
      if (weight == 0) n.Fail("weights", "a weight of 0 would list a value that never shows");
      d.weights.push_back(weight);
    }
    if (d.weights.size() != d.values.size()) n.Fail("weights", "needs one weight per value");
  }
}

// Fields a lane entry gives override what it had (the model's defaults, or "all").
void ReadLane(const BoardNode& n, LaneSettings& l) {
  l.fullSwing = unsigned(n.Number("full_swing", l.fullSwing, hw::link::kMaxCoefficient));
  // Zero is refused here only if this entry wrote the key, so a zero handed in by the caller is
  // not blamed on a key the board lacks.
  if (n.Has("full_swing") && l.fullSwing == 0) n.Fail("full_swing", "must be 1 to 63");
  if (n.Has("optimum_preset")) {
    l.optimumPreset = unsigned(n.Number("optimum_preset", 7, 9));
  } else if (n.Has("optimum_pre_permille") || n.Has("optimum_post_permille")) {
    // A point given for this lane replaces a preset that "all" gave.
    l.optimumPreset.reset();
  }
  l.optimumPrePermille = unsigned(n.Number("optimum_pre_permille", l.optimumPrePermille, 1000));
  l.optimumPostPermille = unsigned(n.Number("optimum_post_permille", l.optimumPostPermille, 1000));
  // The sum uses the merged values, so a lane can fail against what "all" gave it: a pre-cursor of
  // 300 kept from there and a post-cursor of 800 given here make 1100.
  if (l.optimumPrePermille + l.optimumPostPermille > 1000)
    n.Fail(n.Has("optimum_post_permille") ? "optimum_post_permille" : "optimum_pre_permille",
           "pre- and post-cursor together exceed the full swing (1000 permille)");
  l.peakMarginCentisteps = std::int32_t(
      n.Signed("peak_margin_centisteps", l.peakMarginCentisteps, -std::int64_t(kMaxCentisteps), kMaxCentisteps));
  l.preFalloffCentisteps = std::uint32_t(n.Number("pre_falloff_centisteps", l.preFalloffCentisteps, kMaxCentisteps));
  l.postFalloffCentisteps = std::uint32_t(n.Number("post_falloff_centisteps", l.postFalloffCentisteps, kMaxCentisteps));
  l.swingFalloffCentisteps = std::uint32_t(n.Number("swing_falloff_centisteps", l.swingFalloffCentisteps, kMaxCentisteps));
  l.rippleCentisteps = std::uint32_t(n.Number("ripple_centisteps", l.rippleCentisteps, kMaxCentisteps));
  l.errorsAtOneStep = std::uint32_t(n.Number("errors_at_one_step", l.errorsAtOneStep, 1'000'000'000));
  l.errorGrowthPerStep = std::uint32_t(n.Number("error_growth_per_step", l.errorGrowthPerStep, 1'000'000));
  if (l.errorGrowthPerStep < 2) n.Fail("error_growth_per_step", "must be at least 2");
  if (n.Has("drop_past_margin_centisteps"))
    l.dropPastMarginCentisteps = std::uint32_t(n.Number("drop_past_margin_centisteps", 0, kMaxCentisteps));
  const BoardNode params = n.Child("parameters");
  for (const std::string& key : params.Keys()) {
    const auto number = BoardNode::ParseNumber(Json(key));
    const unsigned first = hw::link::kFirstLaneParameter;
    // The range is tested on the full number before the cast to unsigned, so a huge key cannot
    // wrap into a valid index. With parameters starting at 0x31, key "0x33" goes to slot 2.
    if (!number || *number < first || *number >= first + hw::link::kLaneParameterCount)
      params.Fail(key, "lane parameters are \"0x31\" to \"0x36\"");
    ReadDistribution(params.Child(key), l.parameters[unsigned(*number) - first]);
  }
}

}  // namespace

hw::link::LaneModelSettings ParseLaneModel(const BoardNode& n, unsigned fullSwing) {
  hw::link::LaneModelSettings s;
  for (LaneSettings& lane : s.lanes) lane.fullSwing = fullSwing;
  s.seed = n.Number("seed", s.seed);
  s.noise = n.Bool("noise", s.noise);
  const BoardNode all = n.Child("all");
  for (LaneSettings& lane : s.lanes) ReadLane(all, lane);
  std::array<bool, hw::link::kLaneCount> given{};
  for (const BoardNode& entry : n.Items("each")) {
    // The bound keeps the lane a valid index into both arrays. Without the duplicate check, a
    // second entry would be laid over the first, key by key.
    const auto lane = unsigned(entry.RequireNumber("lane", hw::link::kLaneCount - 1));
    if (given[lane]) entry.Fail("lane", "lane " + std::to_string(lane) + " is described twice");
    given[lane] = true;
    ReadLane(entry, s.lanes[lane]);
  }
  // Turns the model's own exception into a failure that carries a key path.
  try {
    hw::link::ValidateLaneModelSettings(s);
  } catch (const hw::link::LaneModelError& e) {
    n.Fail("each", e.what());  // what the fields above cannot see alone
  }
  return s;
}

}  // namespace sim::board
