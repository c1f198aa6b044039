// One row of the graphics port's port table: which root port, its index into the per-port policy
// arrays and masks, and what was learnt about its slot. The port step builds the table on its
// stack for the lane layout it found.
#pragma once
#include <cstddef>

#include "firmware/include/pi_base.h"

namespace agent_init {

struct PegPortEntry {
  UINT8 Bus;
  UINT8 Device;
  UINT8 Function;
  UINT8 PortIndex;         // index into the per-port policy arrays; bit number in port masks
  UINT8 DevicePresent;     // 1 once a device was detected in the slot
  UINT8 MaxLinkWidth;      // the width written into the root port's Link Capabilities
  UINT8 EndpointMaxSpeed;  // the device's Link Capabilities bits 3:0; 0 until read
};
static_assert(offsetof(PegPortEntry, PortIndex) == 3);
static_assert(offsetof(PegPortEntry, EndpointMaxSpeed) == 6);
static_assert(sizeof(PegPortEntry) == 7);

}  // namespace agent_init
