#include "firmware/agent_init/graphics_port/peg_coefficients.h"

namespace agent_init {
namespace {

struct PresetRatios {
  INT32 Pre;   // thousandths of the full swing
  INT32 Post;
};
// Presets 0..9 of the 8 GT/s transmitter as cursor ratios. Preset 1 is 167 and preset 9 is 166:
// both are the ratios the presets are defined by, not a typing slip to be made alike.
constexpr PresetRatios kPresetRatios[] = {
    {0, 250}, {0, 167}, {0, 200}, {0, 125}, {0, 0}, {100, 0}, {125, 0}, {100, 200}, {125, 125}, {166, 0},
};
constexpr UINT8 kPresetCount = sizeof kPresetRatios / sizeof kPresetRatios[0];

// fs × ratio / 1000 in signed 32-bit arithmetic, truncated, plus one when the remainder is 500
// or more.
UINT8 Cursor(INT32 fs, INT32 ratio) {
  const INT32 product = fs * ratio;
  return UINT8(product / 1000 + (product % 1000 >= 500 ? 1 : 0));
}

// Lane equalization control: 16 bits per lane, two lanes per 32-bit register from + 0xDA0.
constexpr UINT32 kLaneEqualizationBase = 0xDA0;
// The first lane of each root port's group.
constexpr UINT8 kPortFirstLane[] = {0, 8, 12};

}  // namespace

LaneCoefficients PresetCoefficients(UINT8 preset, UINT8 fullSwing) {
  const PresetRatios& r = kPresetRatios[preset < kPresetCount ? preset : kPresetForUndefined];
  const UINT8 pre = Cursor(fullSwing, r.Pre);
  const UINT8 post = Cursor(fullSwing, r.Post);
  return {pre, UINT8(fullSwing - pre - post), post};
}

LanePresetField LanePresetFieldPlacement(UINT8 field, UINT8 preset, UINT8 function, UINT8 lane) {
  if (function >= sizeof kPortFirstLane || lane < kPortFirstLane[function] || lane >= kPegLanes) return {false, 0, 0, 0};
  const UINT32 own = lane - kPortFirstLane[function];
  const UINT32 shift = (own % 2 == 0 ? 0 : 16) + (field == 0 ? 0 : 8);
  return {true, kLaneEqualizationBase + 4 * (own / 2), ~(0xFu << shift), UINT32(preset & 0xF) << shift};
}

}  // namespace agent_init
