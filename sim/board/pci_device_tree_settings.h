// Reading a board's device tree (documented in docs/boards.md, "Device trees"). Every problem is
// a BoardError naming the key: a BAR that is not a power of two, more BARs than the header holds,
// devices behind something that is not a bridge, a device number out of range or used twice.
#pragma once
#include <vector>

#include "sim/board/board_node.h"
#include "sim/hw/devices/pci_device_tree.h"

namespace sim::board {

// A tree may hold at most this many functions, nests and copies counted: enough for every bus
// number twice over, small enough that a mistyped count cannot exhaust the host.
inline constexpr unsigned kMaxTreeFunctions = 600;

// Parses a board list of devices (an array node, `node.Any("devices")`; an absent node is an empty
// tree); BoardNode::Fail on bad input.
std::vector<hw::PciDeviceNodeSpec> ParsePciDevices(const BoardNode& list);
// The same for the list at `key` of `parent`.
std::vector<hw::PciDeviceNodeSpec> ParsePciDevices(const BoardNode& parent, const std::string& key);

// A PCI Express capability object: { "max_speed": 1..3, "max_width": 1..32 }.
hw::PciExpressEndpointSpec ParsePciExpress(const BoardNode& node, const hw::PciExpressEndpointSpec& defaults = {});

}  // namespace sim::board
