// The preset search's decisions as values: whether the search may run at all, which ports and
// lanes it lists, which ports it measures, how the best candidate of each lane is chosen and
// which preset a lane finally gets. The probes, measurements and programming around them are the
// search's own.
#pragma once
#include "firmware/agent_init/graphics_port/peg_derived.h"
#include "firmware/agent_init/graphics_port/peg_search_port.h"

namespace agent_init {

// The candidates, tried in this order; on equal margins the earlier one keeps a lane.
inline constexpr UINT8 kSearchCandidatePresets[] = {7, 3, 5};
inline constexpr UINT32 kSearchCandidates = sizeof kSearchCandidatePresets;
// A lane no candidate was measured on keeps this preset.
inline constexpr UINT8 kSearchDefaultPreset = 7;
// Margins in hundredths of a margin step; this one means "not measured".
inline constexpr INT32 kMarginNotMeasured = -1;

struct SearchCandidate {
  UINT8 Preset;
  INT32 Margin[kPegLanes];
};

// True when any port's PegMaxLinkSpeed is automatic or 8 GT/s.
bool AnyPortMayRunGen3(const AgentPcieConfig& c);

// The search runs only when some port may run 8 GT/s, the processor is not a 306C0 before
// stepping 2, and the lanes are not reversed (bit 20 of 0:1.0 + 0xD0C).
inline constexpr UINT32 kLaneReversalBit = 1u << 20;
bool SearchAllowed(const AgentPcieConfig& c, UINT32 processorClass, UINT32 stepping, UINT32 reversal0D0C);

// The two lowest lanes of each port are left out of the measurement on early-stepping parts and
// take the result of the port's third lane.
inline bool LowLanes(UINT32 processorClass, UINT32 stepping) { return EarlyStepping(processorClass, stepping); }

// Nominal widths of the ports a lane layout has, by function; 0: the function is not part of it.
struct LayoutWidths {
  UINT8 Width[kPegPorts];
};
LayoutWidths SearchLayoutWidths(LaneLayout layout);

// The first lane of each root port's group, and the lane whose result the two lowest lanes of the
// port copy when LowLanes is set.
constexpr UINT8 PortBaseLane(UINT8 function) { return function == 0 ? 0 : function == 1 ? 8 : 12; }
constexpr UINT8 LowLanesSource(UINT8 function) { return UINT8(PortBaseLane(function) + 2); }

// What the port table needs from the hardware, per function: whether 0:1.f answers and its
// negotiated width.
struct SearchPortProbe {
  bool Present[kPegPorts];
  UINT8 NegotiatedWidth[kPegPorts];
};
// Fills ports[] for the layout and returns how many it listed (at most three). Every row is
// fresh: NeedsSearch 1, Stable, Failed, Gen3Endpoint, EndpointId and EndpointMaxSpeed 0. The
// lanes are the port's first `negotiated width` lanes, never more than its nominal width; with
// lowLanes the first two of them are left out.
UINT32 ListSearchPorts(PegSearchPort (&ports)[kPegPorts], LaneLayout layout, const SearchPortProbe& probe,
                       bool lowLanes);

// Gen3Endpoint of a listed port from its probe: the root port's Link Capabilities speed, whether
// the device's virtual channel was still pending, whether it has a PCI Express capability and
// that capability's Link Capabilities speed.
bool Gen3EndpointFrom(UINT8 rootMaxSpeed, bool vcPending, bool hasExpressCapability, UINT8 deviceMaxSpeed);

// The early recovery by slot reset is for the first listed port (in table order) that should run
// 8 GT/s but does not: its index in ports[], or `count` when there is none. currentSpeed[i] is the
// link speed of ports[i].
UINT32 EarlyRecoveryPort(const PegSearchPort* ports, const UINT8* currentSpeed, UINT32 count);

// Whether the port's lanes are measured, and whether its EndpointId is written into the saved
// block (a missing block writes nothing).
struct SearchNeed {
  bool NeedsSearch;
  bool StoreEndpointId;
};
SearchNeed DecideSearchNeed(const PegSearchPort& port, const PegSavedData* saved, bool savedValid, bool forceByRequest,
                            bool forceSearchSet);

// Starts the result arrays: preset 7, margin "not measured", on every lane.
void InitSearchResults(UINT8 (&bestPreset)[kPegLanes], INT32 (&bestMargin)[kPegLanes]);
// Takes a candidate's margins: a lane moves to it only with a strictly greater measured margin.
void TakeBetterMargins(const SearchCandidate& c, UINT8 (&bestPreset)[kPegLanes], INT32 (&bestMargin)[kPegLanes]);
// With LowLanes, the port's two base lanes take the result of its third lane when that was
// measured.
void CopyLowLanes(const PegSearchPort& port, UINT8 (&bestPreset)[kPegLanes], INT32 (&bestMargin)[kPegLanes]);

// The preset a lane gets after the search; stores it into the saved block where the rule says.
// `saved` is the agent data block's PegSavedData, or null without the block.
UINT8 ResolveLanePreset(const PegSearchPort& port, UINT8 lane, const AgentPcieConfig& c, PegSavedData* saved,
                        UINT8 candidate);

}  // namespace agent_init
