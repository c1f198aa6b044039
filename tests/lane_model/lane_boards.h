// Lane descriptions shared by the lane-model tests.
#pragma once
#include "sim/hw/link/lane_settings.h"

namespace lanetest {

using sim::hw::link::LaneModelSettings;
using sim::hw::link::LaneSettings;

// Every lane alike: optimum at preset 7, 12 steps peak, no noise.
inline LaneModelSettings Noiseless() {
  LaneModelSettings s;
  s.noise = false;
  for (LaneSettings& lane : s.lanes) lane.optimumPreset = 7;
  return s;
}

inline LaneSettings PresetLane(unsigned fs, unsigned preset, int peak) {
  LaneSettings l;
  l.fullSwing = fs;
  l.optimumPreset = preset;
  l.peakMarginCentisteps = peak;
  return l;
}

inline LaneSettings PointLane(unsigned fs, unsigned prePermille, unsigned postPermille, int peak) {
  LaneSettings l;
  l.fullSwing = fs;
  l.optimumPrePermille = prePermille;
  l.optimumPostPermille = postPermille;
  l.peakMarginCentisteps = peak;
  return l;
}

// The kind of port a default board describes: optima scattered over the pre/post-cursor plane
// (some on presets, most between them), full swings that differ, one weak lane whose optimum lies
// far from preset 7, a little ripple when noise is on.
inline LaneModelSettings DefaultLike(bool noise, std::uint64_t seed = 0x5EED) {
  LaneModelSettings s;
  s.seed = seed;
  s.noise = noise;
  s.lanes = {
      PresetLane(48, 7, 1200),      PointLane(50, 50, 120, 1100), PresetLane(52, 3, 1000),
      PointLane(48, 90, 20, 1150),  PresetLane(56, 5, 1300),      PointLane(60, 20, 150, 900),
      PresetLane(48, 8, 1050),      PresetLane(48, 5, 700),       PointLane(54, 110, 190, 1250),
      PointLane(50, 0, 90, 950),    PointLane(46, 120, 40, 1000), PointLane(58, 60, 210, 1200),
      PointLane(52, 30, 60, 1100),  PointLane(48, 100, 160, 980), PointLane(62, 140, 10, 1020),
      PointLane(44, 10, 130, 1150),
  };
  // The weak lane: a modest eye that closes fast along the post-cursor, so preset 7's
  // post-cursor pushes it below zero.
  s.lanes[7].preFalloffCentisteps = 200;
  for (LaneSettings& lane : s.lanes) lane.rippleCentisteps = 30;
  return s;
}

}  // namespace lanetest
