// The sampling passes of the lane calibration and the values it fixes, written over a lanes
// object that does the hardware's part, so that the pass rule, the abandonment on an eleventh
// distinct value and the medians can be followed on their own:
//
//   void Prepare(std::uint8_t lane)                      the two writes before every pass
//   void SampleDelay()                                   the stall between those and the reads
//   std::uint8_t Sample(std::uint8_t lane, std::uint8_t parameter)            one read
//   void Fix(std::uint8_t lane, std::uint8_t parameter, std::uint8_t value)   one write
//   void PostCode(std::uint8_t code)                     port 0x80
#pragma once
#include <cstdint>

#include "firmware/agent_init/graphics_port/peg_calibration_samples.h"

namespace agent_init {

// The calibration always samples all sixteen lanes, whatever the layout.
inline constexpr std::uint32_t kCalibrationLanes = kPegLanes;

enum class CalibrationEnd : std::uint8_t {
  Fixed,      // every parameter of every lane was written at the median of what it showed
  Abandoned,  // a parameter showed an eleventh distinct value: nothing was written
};

struct CalibrationRun {
  CalibrationEnd End;
  std::uint32_t Passes;  // sampling passes made, the one that saw the eleventh value included
};

// Samples in passes until the pass rule ends it, then writes each parameter's median. The table
// is the caller's (it is 3 KiB: the caller's frame holds it) and is cleared here.
template <class Lanes>
CalibrationRun SampleAndFixLanes(Lanes& lanes, LaneSampleTable& table) {
  ClearSamples(table);
  std::uint32_t pass = 0;
  for (;; ++pass) {
    lanes.PostCode(CalibrationProgressCode(pass));
    for (std::uint8_t lane = 0; lane < kCalibrationLanes; ++lane) lanes.Prepare(lane);
    lanes.SampleDelay();
    for (std::uint8_t lane = 0; lane < kCalibrationLanes; ++lane)
      for (std::uint8_t p = 0; p < kCalibrationParams; ++p) {
        const std::uint8_t v = lanes.Sample(lane, std::uint8_t(kCalibrationFirstParam + p));
        if (RecordSample(table, lane, p, v) != SampleResult::Overflow) continue;
        // A list holds ten values: the eleventh has no place, so no median can be trusted.
        lanes.PostCode(kCalibrationFailedX16);  // the code of a sixteen-lane calibration
        return {CalibrationEnd::Abandoned, pass + 1};
      }
    if (SamplingDone(table, pass)) break;
  }
  for (std::uint8_t lane = 0; lane < kCalibrationLanes; ++lane)
    for (std::uint8_t p = 0; p < kCalibrationParams; ++p) {
      std::uint8_t median = 0;
      if (MedianOfDistinct(table.List[lane][p], median))
        lanes.Fix(lane, std::uint8_t(kCalibrationFirstParam + p), median);
    }
  return {CalibrationEnd::Fixed, pass + 1};
}

}  // namespace agent_init
