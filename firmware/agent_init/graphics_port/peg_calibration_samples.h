// The lane calibration's bookkeeping: the command words of the lane parameter port, the table of
// distinct values each lane parameter showed, when sampling may stop and the median that is
// written back. The sampling itself (link disable, stalls, register traffic) is the
// calibration's own.
#pragma once
#include "firmware/agent_init/graphics_port/peg_derived.h"
#include "firmware/include/agent_policy.h"

namespace agent_init {

// The lane parameter port: one 32-bit register per bundle, 0:1.0 + 0x914 + 0x20 × bundle.
constexpr UINT32 LaneParamRegister(UINT32 lane) { return 0x914 + 0x20 * (lane / 2); }
constexpr UINT32 LaneParamSelect(UINT32 lane) { return lane % 2 == 0 ? 0x80000u : 0x100000u; }
// Write: operation 0xE in bits 30:28, the parameter in 26:21, the lane select, data in 14:1.
constexpr UINT32 LaneParamWriteCommand(UINT32 lane, UINT32 parameter, UINT32 data) {
  return 0x70000000u | (parameter & 0x3F) << 21 | LaneParamSelect(lane) | (data & 0x3FFF) << 1;
}
// Read: bits 30, 29, 27 and 15, keeping bits 14:1 of what the register held.
constexpr UINT32 LaneParamReadCommand(UINT32 lane, UINT32 parameter, UINT32 old) {
  return LaneParamSelect(lane) | (parameter & 0x3F) << 21 | (old & 0x7FFE) | 0x68008000u;
}
constexpr UINT16 LaneParamValue(UINT32 readBack) { return UINT16(readBack >> 1 & 0x3FFF); }

// Before every sampling pass each lane gets these two writes.
inline constexpr UINT8 kCalibrationPrepParam1 = 0x39;
inline constexpr UINT16 kCalibrationPrepData1 = 1;
inline constexpr UINT8 kCalibrationPrepParam2 = 0x3A;
inline constexpr UINT16 kCalibrationPrepData2 = 0x0C;
// The sampled parameters 0x31..0x36; each sample keeps its low 6 bits.
inline constexpr UINT8 kCalibrationFirstParam = 0x31;
inline constexpr UINT32 kCalibrationParams = 6;
inline constexpr UINT8 kCalibrationValueMask = 0x3F;
inline constexpr UINT32 kMaxDistinctSamples = 10;
// Passes: sampling may stop after the pass numbered kCalibrationMinPass (the 102nd) and stops
// after the 500th whatever the lists hold.
inline constexpr UINT32 kCalibrationMinPass = 101;
inline constexpr UINT32 kCalibrationMaxPasses = 500;
// A list of 2..4 distinct values has not settled.
inline constexpr UINT32 kUnsettledFrom = 2;
inline constexpr UINT32 kSettledFrom = 5;
// Microseconds between the preparing writes and the reads.
inline constexpr UINT32 kCalibrationSampleDelayX16 = 10;
inline constexpr UINT32 kCalibrationSampleDelayNarrow = 20;
// Port 0x80 codes: progress is the pass number / 100; failure on an eleventh distinct value.
inline constexpr UINT8 kCalibrationFailedX16 = 0xEE;
inline constexpr UINT8 kCalibrationFailedNarrow = 0xED;
constexpr UINT8 CalibrationProgressCode(UINT32 pass) { return UINT8(pass / 100); }

// The root ports the calibration disables and restores, as a mask of functions: 0:1.0 always,
// 0:1.1 in layouts 2 and 0, 0:1.2 in layout 0.
UINT8 CalibrationPorts(LaneLayout layout);
// The calibration runs only on a port whose + 0x214 has low 16 bits not 0 and a link state of at
// least 7.
bool CalibrationWanted(UINT32 state214);

struct LaneSampleList {
  UINT8 Value[kMaxDistinctSamples];
  UINT16 Hits[kMaxDistinctSamples];
  UINT16 Count;  // distinct values
};
struct LaneSampleTable {
  LaneSampleList List[kPegLanes][kCalibrationParams];
};

// Empties every list.
void ClearSamples(LaneSampleTable& t);

enum class SampleResult : UINT8 {
  Counted,   // a value seen before: its hit count went up
  Added,     // a new distinct value
  Overflow,  // an eleventh distinct value: the list is left as it was and the calibration stops
};
// `parameter` is 0..5 (0x31..0x36); only the value's low 6 bits count.
SampleResult RecordSample(LaneSampleTable& t, UINT32 lane, UINT32 parameter, UINT8 value);

// After pass `pass` (0-based): true when sampling ends, either because every list holds at most
// one or at least five distinct values (not before pass kCalibrationMinPass) or because the last
// pass ran.
bool SamplingDone(const LaneSampleTable& t, UINT32 pass);

// Sorts the list's values ascending (hit counts move with them) and returns the one at position
// count / 2: the median of the distinct values, not weighted by hits. An empty list has none
// (false).
bool MedianOfDistinct(LaneSampleList& list, UINT8& median);

}  // namespace agent_init
