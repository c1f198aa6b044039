// The margin walk of a lane list: for each lane, offsets are stepped up while the error count
// stays below the threshold (down while it does not) until it crosses, the crossing is
// interpolated, and the walk is repeated until three consecutive results agree within one step.
// The walk is written over a port object that does the hardware's part, so that its rules can
// be followed on their own and the assembly supplies the registers:
//
//   UINT32 ErrorsAt(UINT8 lane, UINT32 step)  read the port's counter, set the lane's offset to
//                                              `step`, dwell, return the errors since the reading
//   bool LinkChanged()                         the link's speed or width differs from the expected
//   void ClearOffset(UINT8 lane)               set the lane's offset back to step 0
//   EFI_STATUS RestoreLink()                   bring the link back to the expected speed and width
#pragma once
#include "firmware/agent_init/graphics_port/peg_margin_rules.h"

namespace agent_init {

// Iterations per lane: a lane that never gives three agreeing results keeps its last one.
inline constexpr UINT32 kMarginIterationsPerLane = 30;
// Results within this many hundredths agree; two agreements after the first result end a lane.
inline constexpr INT32 kMarginAgreement = 100;
inline constexpr UINT32 kMarginAgreementsNeeded = 2;

// Walks the lanes in order and leaves each lane's margin in margins[lane]. Returns the first
// error status of RestoreLink (the walk stops there and that lane's offset stays as it is), else
// EFI_SUCCESS. Lanes past the sixteenth are skipped.
template <class Port>
EFI_STATUS MarginLanes(Port& port, const UINT8* lanes, UINT32 laneCount, UINT32 thr, INT32 (&margins)[kPegLanes]) {
  bool first = true;
  INT32 previousMargin = 0;
  for (UINT32 i = 0; i < laneCount; ++i) {
    const UINT8 lane = lanes[i];
    if (lane >= kPegLanes) continue;
    INT32& margin = margins[lane];
    margin = 0;
    INT32 dir = +1;
    INT32 offset = first ? 0 : MarginStartOffset(previousMargin);
    INT32 last = -1;
    UINT32 agree = 0;
    for (UINT32 iteration = 0; iteration < kMarginIterationsPerLane; ++iteration) {
      bool stop = false;
      UINT32 e = port.ErrorsAt(lane, UINT32(offset));
      if (e < thr) {
        dir = +1;
      } else if (offset == 0) {
        margin = 0;
        stop = true;
      } else {
        dir = -1;
      }
      bool linkChanged = false;
      bool crossed = false;
      INT32 step = offset + dir;
      while (step >= 0 && step < INT32(kMarginSteps) && !stop) {
        if (port.LinkChanged()) {
          linkChanged = true;
          stop = true;
          break;
        }
        const UINT32 prevE = e;
        e = port.ErrorsAt(lane, UINT32(step));
        if (dir < 0 && e < thr) {
          margin = InterpolateMargin(thr, prevE, e, step);
          crossed = true;
          break;
        }
        if (dir > 0 && e >= thr) {
          margin = InterpolateMargin(thr, e, prevE, step);
          crossed = true;
          break;
        }
        step += dir;
      }
      if (linkChanged) {
        if (dir < 0) {
          last = -1;
          agree = 0;
          dir = +1;
        } else {
          margin = step == 0 ? 0 : step * 100 - 100;
        }
      } else if (!crossed && !stop) {
        if (dir > 0 && e < thr) margin = kMarginNoFailure;
        if (dir < 0 && e >= thr) margin = 0;
      }
      const INT32 m = margin;
      offset = MarginStartOffset(m);
      if (last != -1) {
        const INT32 d = last > m ? last - m : m - last;
        agree = d <= kMarginAgreement ? agree + 1 : 0;
      }
      last = m;
      if (port.LinkChanged()) port.ClearOffset(lane);
      const EFI_STATUS st = port.RestoreLink();
      if (EFI_ERROR(st)) return st;
      if (agree >= kMarginAgreementsNeeded) break;
    }
    port.ClearOffset(lane);
    previousMargin = margin;
    first = false;
  }
  return EFI_SUCCESS;
}

}  // namespace agent_init
