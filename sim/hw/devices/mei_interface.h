// The management-engine interface's second function, 0:22.1: a 16-byte memory BAR and the command
// register. The firmware only places and enables it during PEI. The first function, 0:22.0, is
// the management interface with its handshake (mgmt_interface.h), there only when the board
// says so.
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
