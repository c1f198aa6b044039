// How the graphics port's sixteen lanes are shared by its root ports 0:1.0, 0:1.1 and 0:1.2. The
// layout strap (0:1.0 + 0x504 bits 17:16) decides which ports exist and which lanes each one has;
// the lanes of a port are numbered over the whole group (0 to 15), in the order the ports take
// them. Lane reversal (0:1.0 + 0xD0C bit 20) turns the group around on the board: group lane g
// then sits on physical lane 15 - g. Power-down bundles are physical: bundle b holds physical
// lanes 2b and 2b + 1. Pure functions, shared by the device, its tests and the report.
#pragma once
#include <cstdint>

namespace sim::hw::graphicsport {

inline constexpr unsigned kPorts = 3, kLanes = 16, kBundles = 8;

// Layout strap values.
inline constexpr unsigned kLayoutX8X4X4 = 0, kLayoutReserved = 1, kLayoutX8X8 = 2, kLayoutX16 = 3;

// The lanes a port has in a layout; none when the port does not exist in it.
struct PortLanes {
  unsigned first = 0, count = 0;
  bool Exists() const { return count != 0; }
  bool operator==(const PortLanes&) const = default;
};

// x16: 0:1.0 lanes 0-15. x8+x8: 0:1.0 0-7, 0:1.1 8-15. x8+x4+x4: 0:1.0 0-7, 0:1.1 8-11, 0:1.2
// 12-15. The reserved value 1 is no layout of its own; the ports answer as for x16.
constexpr PortLanes LanesOf(unsigned layout, unsigned function) {
  switch (layout & 3) {
    case kLayoutX8X4X4:
      return function == 0 ? PortLanes{0, 8} : function == 1 ? PortLanes{8, 4} : function == 2 ? PortLanes{12, 4} : PortLanes{};
    case kLayoutX8X8:
      return function == 0 ? PortLanes{0, 8} : function == 1 ? PortLanes{8, 8} : PortLanes{};
    default:
      return function == 0 ? PortLanes{0, 16} : PortLanes{};
  }
}

constexpr unsigned PhysicalLane(unsigned groupLane, bool reversed) { return reversed ? kLanes - 1 - groupLane : groupLane; }
constexpr unsigned BundleOf(unsigned groupLane, bool reversed) { return PhysicalLane(groupLane, reversed) / 2; }

// The lanes of a port's link that still have power (bit i: the link's lane i, which is group
// lane first + i) when the bundles in `bundlesDown` (bit b: bundle b) are powered down.
constexpr std::uint32_t PoweredLinkLanes(unsigned layout, unsigned function, std::uint8_t bundlesDown, bool reversed) {
  const PortLanes lanes = LanesOf(layout, function);
  std::uint32_t mask = 0;
  for (unsigned i = 0; i < lanes.count; ++i)
    if (!((bundlesDown >> BundleOf(lanes.first + i, reversed)) & 1u)) mask |= 1u << i;
  return mask;
}

const char* LayoutName(unsigned layout);

}  // namespace sim::hw::graphicsport
