// The hub's PCI Express root ports 0:28.x (8 on series 1, 6 on series 2, none on other hubs;
// bridges with 4 KiB configuration spaces). Root port 0 carries the lane-assignment straps:
// StrapByte at + 0x410 (read-only) and the lane-select dword at + 0xFC, both from the board.
// Everything else is plain storage.
#pragma once
#include "sim/board/board_node.h"
#include "sim/hw/devices/lpc_bridge.h"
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

// Board section "hub.lane_straps": strap_byte, lane_select.
void AddHubRootPorts(Machine& m, const LpcBridge& lpc, const board::BoardNode& straps);

}  // namespace sim::hw
