/*
 * Makes the preset search's choices from probed values and policy, leaving hardware access to the
 * caller. ListSearchPorts builds the rows, which the caller completes with probe results before
 * DecideSearchNeed judges them. InitSearchResults must run before the first TakeBetterMargins, and
 * CopyLowLanes after the last one, so that it copies final winners. ResolveLanePreset then
 * combines the row's flags, the winner, the policy and the saved block into one preset per lane.
 */
#include "firmware/agent_init/graphics_port/peg_search_rules.h"

#include "firmware/platform/processor.h"

namespace agent_init {
namespace {

// A 306C0 before this stepping cannot run the search.
constexpr UINT32 kSearchFrom306C0 = 2;

}  // namespace

bool AnyPortMayRunGen3(const AgentPcieConfig& c) {
  for (UINT8 speed : c.PegMaxLinkSpeed)
    if (speed == kPegSpeedAuto || speed == kPegSpeedGen3) return true;
  return false;
}

bool SearchAllowed(const AgentPcieConfig& c, UINT32 processorClass, UINT32 stepping, UINT32 reversal0D0C) {
  if (!AnyPortMayRunGen3(c)) return false;
  if (processorClass == fwlib::CpuFamily306C0 && stepping < kSearchFrom306C0) return false;
  return (reversal0D0C & kLaneReversalBit) == 0;
}

LayoutWidths SearchLayoutWidths(LaneLayout layout) {
  switch (layout) {
    case LaneLayout::X8X4X4: return {{8, 4, 4}};
    case LaneLayout::X8X8: return {{8, 8, 0}};
    // X16 and any layout not named above count as one sixteen-lane port on function 0.
    default: return {{16, 0, 0}};
  }
}

UINT32 ListSearchPorts(PegSearchPort (&ports)[kPegPorts], LaneLayout layout, const SearchPortProbe& probe,
                       bool lowLanes) {
  const LayoutWidths nominal = SearchLayoutWidths(layout);
  UINT32 count = 0;
  for (UINT8 f = 0; f < kPegPorts; ++f) {
    if (nominal.Width[f] == 0 || !probe.Present[f]) continue;
    // Rows are packed, so a row's index is not its function: in X8X8 with only function 1 present,
    // ports[0] describes function 1.
    PegSearchPort& p = ports[count++];
    p.Bus = 0;
    p.Device = 1;
    p.Function = f;
    p.PortIndex = f;
    p.EndpointMaxSpeed = 0;
    p.EndpointId = 0;
    p.Gen3Endpoint = 0;
    p.NeedsSearch = 1;
    p.Failed = 0;
    p.Stable = 0;
    for (UINT8& lane : p.Lanes) lane = 0;
    // A port's lanes start where its place in the layout puts them, whether or not an earlier
    // port answered; a width beyond the nominal one would reach into the next port's lanes.
    const UINT8 width = probe.NegotiatedWidth[f] < nominal.Width[f] ? probe.NegotiatedWidth[f] : nominal.Width[f];
    UINT8 stored = 0;
    for (UINT8 j = 0; j < width; ++j) {
      // Skipped lanes still count towards the width. Function 2 at width 4 lists lanes 14 and 15,
      // while a width of 2 leaves LaneCount at 0.
      if (lowLanes && j < 2) continue;
      p.Lanes[stored++] = UINT8(PortBaseLane(f) + j);
    }
    p.LaneCount = stored;
  }
  return count;
}

bool Gen3EndpointFrom(UINT8 rootMaxSpeed, bool vcPending, bool hasExpressCapability, UINT8 deviceMaxSpeed) {
  return rootMaxSpeed == kPegSpeedGen3 && !vcPending && hasExpressCapability && deviceMaxSpeed >= kPegSpeedGen3;
}

UINT32 EarlyRecoveryPort(const PegSearchPort* ports, const UINT8* currentSpeed, UINT32 count) {
  // Needs Gen3Endpoint already filled in by the probe; straight after ListSearchPorts it is 0 in
  // every row and nothing would be found.
  for (UINT32 i = 0; i < count; ++i)
    if (currentSpeed[i] != kPegSpeedGen3 && ports[i].Gen3Endpoint == 1) return i;
  return count;
}

SearchNeed DecideSearchNeed(const PegSearchPort& port, const PegSavedData* saved, bool savedValid, bool forceByRequest,
                            bool forceSearchSet) {
  const bool valid = saved != nullptr && savedValid;
  // The function is range-checked before it indexes EndpointId. Without a valid block the device
  // counts as changed, whatever the stored value is.
  const bool changed = !valid || port.Function >= kPegPorts || saved->EndpointId[port.Function] != port.EndpointId;
  const bool needs = (!valid || changed || forceByRequest || forceSearchSet) && port.Gen3Endpoint == 1;
  // Storing does not depend on Gen3Endpoint, so a slower device's identity is recorded although
  // its lanes are not measured. A search that is merely forced finds the identity unchanged and
  // does not store it again.
  return {needs, saved != nullptr && port.Function < kPegPorts && (!valid || changed)};
}

void InitSearchResults(UINT8 (&bestPreset)[kPegLanes], INT32 (&bestMargin)[kPegLanes]) {
  for (UINT32 lane = 0; lane < kPegLanes; ++lane) {
    bestPreset[lane] = kSearchDefaultPreset;
    bestMargin[lane] = kMarginNotMeasured;
  }
}

void TakeBetterMargins(const SearchCandidate& c, UINT8 (&bestPreset)[kPegLanes], INT32 (&bestMargin)[kPegLanes]) {
  for (UINT32 lane = 0; lane < kPegLanes; ++lane) {
    // The starting margin of -1 lies below zero, so even a zero margin claims an unmeasured lane.
    // With margins 120, 150 and 150 for presets 7, 3 and 5, the lane ends on 3, because the tie
    // does not replace it.
    if (c.Margin[lane] == kMarginNotMeasured || c.Margin[lane] <= bestMargin[lane]) continue;
    bestMargin[lane] = c.Margin[lane];
    bestPreset[lane] = c.Preset;
  }
}

void CopyLowLanes(const PegSearchPort& port, UINT8 (&bestPreset)[kPegLanes], INT32 (&bestMargin)[kPegLanes]) {
  if (port.Function >= kPegPorts) return;
  const UINT8 source = LowLanesSource(port.Function);
  // An unmeasured source leaves the base lanes at their starting values. Otherwise function 1, for
  // example, gives lane 10's result to lanes 8 and 9.
  if (bestMargin[source] == kMarginNotMeasured) return;
  for (UINT8 lane = PortBaseLane(port.Function); lane < source; ++lane) {
    bestMargin[lane] = bestMargin[source];
    bestPreset[lane] = bestPreset[source];
  }
}

UINT8 ResolveLanePreset(const PegSearchPort& port, UINT8 lane, const AgentPcieConfig& c, PegSavedData* saved,
                        UINT8 candidate) {
  if (lane >= kPegLanes) return kSearchDefaultPreset;
  if (port.NeedsSearch == 1) {
    // The winner is used only if some candidate ran without errors on this port; otherwise the
    // policy's preset for the lane applies. Either one is saved, so a later boot that skips the
    // search gets the same preset.
    const UINT8 preset = port.Stable == 1 ? candidate : c.PegEndpointPreset[lane];
    if (saved != nullptr) saved->LanePreset[lane] = preset;
    return preset;
  }
  // The saved block comes from an earlier boot through a later phase: a preset it holds beyond
  // 9 is given the meaning the coefficient rule gives it, so field and coefficients agree.
  if (saved != nullptr) return saved->LanePreset[lane] <= 9 ? saved->LanePreset[lane] : kSearchDefaultPreset;
  return port.Stable == 1 ? kSearchDefaultPreset : c.PegEndpointPreset[lane];
}

}  // namespace agent_init
