// The management-engine interface functions 0:22.0 and 0:22.1: a 16-byte memory BAR each and the
// command register. The firmware only places and enables them during PEI.
#pragma once
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

class MeInterface : public PciFunction {
 public:
  MeInterface(std::string name, const PciIdentity& id) : PciFunction(std::move(name), id) { DefineBar(0, 16, 0x4); }
};

void AddMeInterfaces(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
