/*
 * Builds function 22.1 with an identity based on the LPC bridge and gives the PCI root ownership.
 */
#include "sim/hw/devices/mei_interface.h"

#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

void AddMeInterfaces(Machine& m, const LpcBridge& lpc) {
  m.Pci().AttachRoot(22, 1, std::make_unique<MeInterface>("mei-2", HubFunctionIdentity(lpc, 0x3B, 0x078000, 0x80)));
}

}  // namespace sim::hw
