// One row of the preset search's port table: a listed root port, what the search learnt about the
// device behind it and which lanes it measures and programs. The search builds the table on its
// stack; the link primitives read only Bus, Device, Function and EndpointMaxSpeed from a row, as
// from a PegPortEntry.
#pragma once
#include "firmware/include/agent_policy.h"

namespace agent_init {

struct PegSearchPort {
  UINT8 Bus;
  UINT8 Device;
  UINT8 Function;          // root-port function 0, 1 or 2
  UINT8 PortIndex;         // equal to Function
  UINT8 EndpointMaxSpeed;  // the device's Link Capabilities bits 3:0; 0 when not read
  UINT32 EndpointId;       // first word of 1:0.0 behind the port; 0 when not probed
  UINT8 Gen3Endpoint;      // 1: root port and device both run 8 GT/s and the device answered
  UINT8 Lanes[kPegLanes];  // lane numbers over the whole port group
  UINT8 LaneCount;         // valid entries of Lanes
  UINT8 NeedsSearch;       // 1: measure this port's lanes
  UINT8 Failed;            // 1: the link missed 8 GT/s or showed errors with the preset just tried
  UINT8 Stable;            // 1: some tried preset ran at 8 GT/s without errors
};

}  // namespace agent_init
