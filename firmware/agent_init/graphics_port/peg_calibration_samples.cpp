/*
 * Keeps a list of the distinct values each lane parameter showed, and decides from these lists
 * when sampling ends and which value is written back. ClearSamples has to run first, because Count
 * bounds every search and insertion. Each pass then goes through RecordSample and ends with
 * SamplingDone, and MedianOfDistinct reads the lists once the passes are over.
 */
#include "firmware/agent_init/graphics_port/peg_calibration_samples.h"

namespace agent_init {
namespace {

constexpr UINT32 kLinkStateShift = 16;
constexpr UINT32 kLinkStateMask = 0xF;
constexpr UINT32 kLinkUpState = 7;

bool Settled(const LaneSampleList& l) { return l.Count < kUnsettledFrom || l.Count >= kSettledFrom; }

}  // namespace

UINT8 CalibrationPorts(LaneLayout layout) {
  switch (layout) {
    case LaneLayout::X8X4X4: return 0x7;
    case LaneLayout::X8X8: return 0x3;
    default: return 0x1;
  }
}

// Both halves must agree: 0x00070001 passes, while 0x00070000 fails on its low half and 0x00060001
// on its state of 6.
bool CalibrationWanted(UINT32 state214) {
  return (state214 & 0xFFFF) != 0 && (state214 >> kLinkStateShift & kLinkStateMask) >= kLinkUpState;
}

void ClearSamples(LaneSampleTable& t) {
  for (auto& lane : t.List)
    for (LaneSampleList& l : lane) {
      for (UINT32 i = 0; i < kMaxDistinctSamples; ++i) {
        l.Value[i] = 0;
        l.Hits[i] = 0;
      }
      l.Count = 0;
    }
}

SampleResult RecordSample(LaneSampleTable& t, UINT32 lane, UINT32 parameter, UINT8 value) {
  if (lane >= kPegLanes || parameter >= kCalibrationParams) return SampleResult::Overflow;
  LaneSampleList& l = t.List[lane][parameter];
  // Masked before the search, so 0x41 and 0x01 count as one value.
  value &= kCalibrationValueMask;
  for (UINT32 i = 0; i < l.Count; ++i)
    if (l.Value[i] == value) {
      ++l.Hits[i];  // at most one hit per pass, so 500 passes fit
      return SampleResult::Counted;
    }
  if (l.Count == kMaxDistinctSamples) return SampleResult::Overflow;
  l.Value[l.Count] = value;
  l.Hits[l.Count] = 1;
  ++l.Count;
  return SampleResult::Added;
}

bool SamplingDone(const LaneSampleTable& t, UINT32 pass) {
  // Tested first, so lists that never settle still end at pass 499.
  if (pass + 1 >= kCalibrationMaxPasses) return true;
  if (pass < kCalibrationMinPass) return false;
  for (const auto& lane : t.List)
    for (const LaneSampleList& l : lane)
      if (!Settled(l)) return false;
  return true;
}

bool MedianOfDistinct(LaneSampleList& list, UINT8& median) {
  const UINT32 count = list.Count < kMaxDistinctSamples ? list.Count : kMaxDistinctSamples;
  if (count == 0) return false;
  for (UINT32 i = 1; i < count; ++i) {
    const UINT8 v = list.Value[i];
    const UINT16 h = list.Hits[i];
    UINT32 j = i;
    for (; j > 0 && list.Value[j - 1] > v; --j) {
      list.Value[j] = list.Value[j - 1];
      list.Hits[j] = list.Hits[j - 1];
    }
    list.Value[j] = v;
    list.Hits[j] = h;
  }
  // An even count takes the upper middle value: 3, 5, 9, 12 gives 9.
  median = list.Value[count / 2];
  return true;
}

}  // namespace agent_init
