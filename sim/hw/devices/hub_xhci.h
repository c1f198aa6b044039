// The hub's xHCI controller, 0:20.0, as far as the lane step reaches it: + 0xB0 and the rest of
// its configuration space as plain storage.
#pragma once
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

class HubXhci : public PciFunction {
 public:
  explicit HubXhci(const PciIdentity& id);
};

// Identifiers following the LPC bridge's.
void AddHubXhci(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
