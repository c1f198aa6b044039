/*
 * Turns register values and saved state into masks, speeds and lane words without touching
 * hardware; the caller does the polling and writing. WaitSkipMask and ClearSavedMaskBeforeRetrain
 * test the same saved-state condition, so the mask that let waits skip ports can be dropped before
 * a retrain. LaneEqualizationPlan picks the lane groups of a layout and has LaneEqualizationValue
 * pack two lanes into each word.
 */
#include "firmware/agent_init/graphics_port/peg_link_rules.h"

#include "firmware/platform/processor.h"

namespace agent_init {
namespace {

constexpr UINT32 kForceFrom306C0 = 2;
constexpr UINT32 kLaneEqualizationBase = 0xDA0;

// Which port's registers carry which table lanes: from the port's own first register on.
struct LaneGroup {
  UINT8 Function;
  UINT8 FirstPair;  // table lanes 2 × FirstPair ...
  UINT8 Pairs;
};
constexpr LaneGroup kGroupsX16[] = {{0, 0, 8}};
constexpr LaneGroup kGroupsX8X8[] = {{0, 0, 4}, {1, 4, 4}};
constexpr LaneGroup kGroupsX8X4X4[] = {{0, 0, 4}, {1, 4, 2}, {2, 6, 2}};

}  // namespace

UINT8 WaitSkipMask(bool resumeOrQuery, bool savedValid, UINT8 savedLinkDownMask) {
  if (!resumeOrQuery || !savedValid) return 0;
  // A saved mask of 0 skips no real port, but 0xF8 still fills bits 3..7, so PortWaitComplete can
  // reach 0xFF and end the wait early.
  return savedLinkDownMask != 0 ? savedLinkDownMask : kNoSuchPorts;
}

UINT8 WaitAbsentMask(LaneLayout layout) {
  switch (layout) {
    case LaneLayout::X8X8: return 0x04;
    case LaneLayout::X16: return 0x06;
    default: return 0;
  }
}

bool ClearSavedMaskBeforeRetrain(bool resumeOrQuery, bool savedValid, UINT8 savedLinkDownMask) {
  return resumeOrQuery && savedValid && savedLinkDownMask != 0;
}

UINT8 PortTargetSpeed(UINT8 policySpeed, UINT8 advertisedSpeed, bool gen3Capable) {
  const UINT8 speed = policySpeed != kPegSpeedAuto ? policySpeed : UINT8(advertisedSpeed & 0xF);
  // Without the fuse a 3 becomes 2, while a slower choice such as 1 stays as it is.
  return !gen3Capable && speed > kPegSpeedGen2 ? kPegSpeedGen2 : speed;
}

bool ForceCoefficientsAtProbe(UINT32 processorClass, UINT32 stepping, UINT8 endpointMaxSpeed) {
  if (endpointMaxSpeed < kPegSpeedGen3) return false;
  return (processorClass == fwlib::CpuFamily306C0 && stepping >= kForceFrom306C0) ||
         processorClass == fwlib::CpuFamily40660;
}

UINT32 LaneEqualizationValue(const AgentPcieConfig& c, UINT32 pair) {
  const UINT32 even = 2 * pair, odd = even + 1;
  const auto lane = [&c](UINT32 l) {
    return UINT32(c.PegRootPortPreset[l] & 0xF) | UINT32(c.PegEndpointPreset[l] & 0xF) << 8 |
           UINT32(c.PegEndpointHint[l] & 0x7) << 12;
  };
  // With presets 7 and 7 and hint 2 a lane gives 0x2707, and two such lanes give 0x27072707.
  return lane(even) | lane(odd) << 16;
}

UINT32 LaneEqualizationPlan(LaneLayout layout, const AgentPcieConfig& c,
                            LaneEqualizationWrite (&writes)[kLaneEqualizationWrites]) {
  const LaneGroup* groups = nullptr;
  UINT32 groupCount = 0;
  switch (layout) {
    case LaneLayout::X16: groups = kGroupsX16, groupCount = 1; break;
    case LaneLayout::X8X8: groups = kGroupsX8X8, groupCount = 2; break;
    case LaneLayout::X8X4X4: groups = kGroupsX8X4X4, groupCount = 3; break;
    case LaneLayout::Other1: return 0;
  }
  UINT32 n = 0;
  // The register offset restarts at 0xDA0 for each port while the table pair runs on: in X8X8 the
  // fifth write goes to 0:1.1 at 0xDA0 with lanes 8 and 9.
  for (UINT32 g = 0; g < groupCount; ++g)
    for (UINT32 i = 0; i < groups[g].Pairs; ++i)
      writes[n++] = {groups[g].Function, kLaneEqualizationBase + 4 * i, kLaneEqualizationKeep,
                     LaneEqualizationValue(c, groups[g].FirstPair + i)};
  return n;
}

}  // namespace agent_init
