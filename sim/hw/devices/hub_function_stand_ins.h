// Plain stand-ins for hub functions the hub module touches but whose own models belong to the
// board module's side of the platform: SATA 0:31.2 and 0:31.5, xHCI 0:20.0, the PCI Express root
// ports 0:28.x (8 on series 1, 6 on series 2) and the root-complex block's storage. Identifiers
// follow the LPC bridge's. They are storage only; when the full models are on the board, those
// replace these (and the lane straps below still decorate root port 0).
#pragma once
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

void AddHubFunctionStandIns(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
