// The hub's xHCI controller, 0:20.0, as far as the lane step reaches it: + 0xB0 and the rest of
// its configuration space as plain storage.
#pragma once
#include "sim/board/board_node.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

class HubXhci : public PciFunction {
 public:
  explicit HubXhci(const PciIdentity& id);
};

// Board section "hub.xhci": present, device_id.
void AddHubXhci(Machine& m, const board::BoardNode& node);

}  // namespace sim::hw
