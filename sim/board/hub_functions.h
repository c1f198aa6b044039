// The hub functions behind the device steps of the hub module: the root-complex device-control
// registers, HPET, I/O APIC, root ports, LAN, thermal sensor, EHCI and xHCI, each from its board
// section.
#pragma once
#include "sim/board/board_node.h"
#include "sim/hw/devices/acpi_block.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::board {

void AddHubFunctions(hw::Machine& m, const BoardNode& hub, const hw::LpcBridge& lpc, const hw::AcpiBlock& acpi);

}  // namespace sim::board
