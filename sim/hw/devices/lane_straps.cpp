/*
 * Adds the board's strap values to root port 0's configuration registers, so a port attached later
 * gets none of them.
 */
#include "sim/hw/devices/lane_straps.h"

namespace sim::hw {

using namespace lanestraps;

void AddLaneStraps(Machine& m, std::uint8_t strap, std::uint32_t laneSelect) {
  PciFunction* port0 = m.Pci().Root(28, 0);
  if (port0 == nullptr) return;
  port0->Config().Define({kLaneSelect, 4, laneSelect, 0, 0, "LANE_SELECT"});
  port0->Config().Define({kStrapByte, 1, strap, 0xFF, 0, "STRAP"});
}

}  // namespace sim::hw
