// The rest of the hub's root-complex block: 16 KiB of plain storage at the base the LPC bridge
// decodes, behind every register of the block that has a model of its own (those are mapped
// first and win).
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

class RcbaStorage : public RegisterBlockDevice {
 public:
  RcbaStorage() : RegisterBlockDevice("rcba", lpc::kRcbaSize) {}
};

RcbaStorage& AddRcbaStorage(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
