// The port step's link bookkeeping and programmed values as values: the masks of the link waits
// (which ports are trusted from the saved block, which do not exist, when the wait may end), the
// LinkDownMask left for the next boot, the speed and width written into each root port, and the
// lane equalization words for every layout. The polls and writes are the port step's own.
#pragma once
#include "firmware/agent_init/graphics_port/peg_derived.h"
#include "firmware/include/agent_policy.h"

namespace agent_init {

// Link Status (root-port register 0xB2): negotiated width in bits 9:4, current speed in 3:0, Link
// Training in bit 11.
inline constexpr UINT32 kLinkStatusRegister = 0xB2;
constexpr UINT8 LinkWidthFromStatus(UINT16 linkStatus) { return UINT8(linkStatus >> 4 & 0x3F); }
constexpr UINT8 LinkSpeedFromStatus(UINT16 linkStatus) { return UINT8(linkStatus & 0xF); }
constexpr bool LinkTrainingFromStatus(UINT16 linkStatus) { return (linkStatus & 0x800) != 0; }

// Bits 3..7 of every port mask stand for ports that do not exist.
inline constexpr UINT8 kNoSuchPorts = 0xF8;

// The ports the link waits trust from the saved block: on an S3 resume or when the platform's
// boot-state query answers true, and only with a valid saved block, the saved LinkDownMask
// (0xF8 when that is 0); otherwise none.
UINT8 WaitSkipMask(bool resumeOrQuery, bool savedValid, UINT8 savedLinkDownMask);
// Ports the layout does not have: 0:1.2 in layout 2, 0:1.1 and 0:1.2 in layout 3.
UINT8 WaitAbsentMask(LaneLayout layout);
// The ports of 0..2 one poll reads: neither absent nor already up nor skipped.
constexpr UINT8 PortsToPoll(UINT8 absent, UINT8 up, UINT8 skip) { return UINT8(~(absent | up | skip) & 0x7); }
// The wait ends when every bit is accounted for. Without a skip mask bits 3..7 stay clear, so a
// normal boot's wait always runs its full bound.
constexpr bool PortWaitComplete(UINT8 absent, UINT8 up, UINT8 skip) { return UINT8(up | absent | skip) == 0xFF; }
// What the wait leaves in LinkDownMask: every port it did not see come up.
constexpr UINT8 LinkDownMaskAfterWait(UINT8 up) { return UINT8(~up); }
// Before retraining stuck ports a nonzero saved mask is cleared, under the same condition as the
// skip mask, so that the waits after the retrain wait for every port.
bool ClearSavedMaskBeforeRetrain(bool resumeOrQuery, bool savedValid, UINT8 savedLinkDownMask);
// At the end of the port step: bit f for each port whose virtual channel is still pending.
constexpr UINT8 LinkDownMaskFromPending(UINT8 pendingPorts) { return UINT8((pendingPorts & 0x7) | kNoSuchPorts); }

// The speed a root port is limited to: the policy's, or the one it advertises when the policy
// says automatic; 5 GT/s at most without the 8 GT/s fuse.
UINT8 PortTargetSpeed(UINT8 policySpeed, UINT8 advertisedSpeed, bool gen3Capable);
// Link Capabilities with the width in bits 9:4 and the speed in 3:0; the rest as read.
constexpr UINT32 LinkCapabilitiesValue(UINT32 old, UINT8 width, UINT8 speed) {
  return (old & 0xFFFFFC00u) | UINT32(width & 0x3F) << 4 | (speed & 0xFu);
}

// At the device probe the device's coefficients are forced when it runs 8 GT/s on a 306C0 of
// stepping 2 or later or on a 40660.
bool ForceCoefficientsAtProbe(UINT32 processorClass, UINT32 stepping, UINT8 endpointMaxSpeed);

// One lane equalization register write: the register of 0:1.Function, AND then OR.
struct LaneEqualizationWrite {
  UINT8 Function;
  UINT32 Register;
  UINT32 And;
  UINT32 Or;
};
inline constexpr UINT32 kLaneEqualizationKeep = 0x80F080F0;
// The word for table lanes 2k and 2k + 1 from the three per-lane tables (already clamped).
UINT32 LaneEqualizationValue(const AgentPcieConfig& c, UINT32 pair);
// The writes that program the tables in a layout, in order; returns their number (8 at most;
// layout 1 has none).
inline constexpr UINT32 kLaneEqualizationWrites = kPegLanes / 2;
UINT32 LaneEqualizationPlan(LaneLayout layout, const AgentPcieConfig& c,
                            LaneEqualizationWrite (&writes)[kLaneEqualizationWrites]);

}  // namespace agent_init
