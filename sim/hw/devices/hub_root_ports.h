// The hub's PCI Express root ports 0:28.0 .. 0:28.7 (bridges, 4 KiB configuration spaces). Root
// port 0 carries the lane-assignment straps: StrapByte at + 0x410 (read-only, from the board)
// and the lane-select dword at + 0xFC. Which ports exist comes from the board; an absent port
// reads all ones like any absent function. Everything else is plain storage.
#pragma once
#include "sim/board/board_node.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace rootport {
inline constexpr std::uint32_t kLaneSelect = 0xFC, kStrapByte = 0x410;
inline constexpr unsigned kPorts = 8;
}  // namespace rootport

class HubRootPort : public PciFunction {
 public:
  HubRootPort(unsigned index, const PciIdentity& id, std::uint8_t strapByte, std::uint32_t laneSelect);
};

// Board section "hub.root_ports": present (bit mask of ports 0..7), device_id (of port 0, the
// others count up by 2), strap_byte, lane_select.
void AddHubRootPorts(Machine& m, const board::BoardNode& node);

}  // namespace sim::hw
