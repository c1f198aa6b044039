/*
 * Turns a lane description into a margin: the constructor fixes each lane's optimum point, and
 * Margin subtracts the weighted distance of the forced cursors from the peak. Preset questions are
 * first converted to cursors at the lane's full swing and then take the same path, so presets and
 * hand-written coefficients are judged alike. Settings and optimum points stay unchanged after
 * construction, and noise is keyed rather than sequential, so the order of calls does not affect
 * an answer.
 */
#include "sim/hw/link/lane_channel.h"

#include <cmath>
#include <string>

#include "sim/hw/link/splitmix64.h"

namespace sim::hw::link {

LaneChannel::LaneChannel(const LaneModelSettings& settings) : settings_(settings) {
  // Must come first: the margin formula divides by the full swing, which validation keeps at 1 or
  // more.
  ValidateLaneModelSettings(settings_);
  for (unsigned lane = 0; lane < kLaneCount; ++lane) {
    const LaneSettings& s = settings_.lanes[lane];
    if (s.optimumPreset) {
      // On the preset's own integer point, so that preset truly is the lane's best.
      const TransmitterCoefficients c = PresetCoefficients(*s.optimumPreset, s.fullSwing);
      optimum_[lane] = {double(c.pre), double(c.post)};
    } else {
      // A full swing of 48 with 100 and 200 thousandths gives 4.8 and 9.6, a point that
      // whole-number cursors can only come near.
      optimum_[lane] = {s.fullSwing * s.optimumPrePermille / 1000.0, s.fullSwing * s.optimumPostPermille / 1000.0};
    }
  }
}

const LaneSettings& LaneChannel::Lane(unsigned lane) const {
  if (lane >= kLaneCount) throw LaneModelError("lane " + std::to_string(lane) + ": lanes are 0 to 15");
  return settings_.lanes[lane];
}

double LaneChannel::Margin(unsigned lane, TransmitterCoefficients forced) const {
  const LaneSettings& s = Lane(lane);
  const double fs = s.fullSwing;
  // Distances in tenths of full swing, each weighted by the lane's fall-off along that axis.
  const double pre = (forced.pre - optimum_[lane].pre) / fs * 10.0 * s.preFalloffCentisteps;
  const double post = (forced.post - optimum_[lane].post) / fs * 10.0 * s.postFalloffCentisteps;
  const double swing = (double(forced.pre) + forced.main + forced.post - fs) / fs * 10.0 * s.swingFalloffCentisteps;
  // With the default fall-offs and peak, full swing 48 and optimum 4.8/9.6, cursors 5/33/10 lose
  // 25 along pre, 33.3 along post and nothing for swing. The distance is 41.7, which leaves 1158.3
  // hundredths, or about 11.58 steps.
  double centisteps = s.peakMarginCentisteps - std::sqrt(pre * pre + post * post + swing * swing);
  if (settings_.noise && s.rippleCentisteps != 0) {
    // Keyed by lane and cursors alone, so asking twice about a point gives the same ripple. A
    // running generator would make the margin depend on call order.
    const std::uint64_t draw =
        KeyedDraw(settings_.seed, {std::uint64_t(DrawKind::Ripple), lane, forced.pre, forced.main, forced.post});
    centisteps += (2.0 * UnitInterval(draw) - 1.0) * s.rippleCentisteps;
  }
  return centisteps / 100.0;
}

double LaneChannel::Margin(unsigned lane, unsigned pre, unsigned main, unsigned post) const {
  // Checked before the narrowing below, where 261 would otherwise turn into 5.
  if (pre > kMaxCoefficient || main > kMaxCoefficient || post > kMaxCoefficient)
    throw LaneModelError("lane " + std::to_string(lane) + ": cursor coefficients are 6-bit (0 to 63)");
  return Margin(lane, TransmitterCoefficients{std::uint8_t(pre), std::uint8_t(main), std::uint8_t(post)});
}

TransmitterCoefficients LaneChannel::PresetPoint(unsigned lane, unsigned preset) const {
  return PresetCoefficients(preset, Lane(lane).fullSwing);
}

double LaneChannel::PresetMargin(unsigned lane, unsigned preset) const { return Margin(lane, PresetPoint(lane, preset)); }

unsigned LaneChannel::BestPreset(unsigned lane, std::span<const unsigned> candidates) const {
  if (candidates.empty()) throw LaneModelError("no candidate presets to choose from");
  unsigned best = candidates.front();
  double bestMargin = PresetMargin(lane, best);
  for (unsigned preset : candidates.subspan(1)) {
    const double m = PresetMargin(lane, preset);
    // Margins of 8.0, 9.5 and 9.5 for presets 7, 3 and 5 choose 3, because a tie does not replace
    // the holder.
    if (m > bestMargin) {
      best = preset;
      bestMargin = m;
    }
  }
  return best;
}

bool LaneChannel::ChosenRight(unsigned lane, unsigned chosen, std::span<const unsigned> candidates) const {
  return PresetMargin(lane, chosen) >= PresetMargin(lane, BestPreset(lane, candidates)) - 1.0;
}

bool LaneChannel::OffsetDropsLink(unsigned lane, TransmitterCoefficients forced, unsigned offsetSteps) const {
  const LaneSettings& s = Lane(lane);
  // Without an offset the lane is only as good as its margin: that is BlocksGen3's question.
  if (!s.dropPastMarginCentisteps || offsetSteps == 0) return false;
  // With a margin of 3.2 steps and a limit of 150, offset 4 is 80 hundredths past and holds;
  // offset 5 is 180 past and drops the link.
  return offsetSteps * 100.0 - Margin(lane, forced) * 100.0 >= double(*s.dropPastMarginCentisteps);
}

}  // namespace sim::hw::link
