#include "sim/hw/devices/lane_straps.h"

namespace sim::hw {

using namespace lanestraps;

void AddLaneStraps(Machine& m, const board::BoardNode& node) {
  const auto strap = node.Num<std::uint8_t>("strap_byte", 0x00);
  const auto laneSelect = node.Num<std::uint32_t>("lane_select", 0x00000000);
  PciFunction* port0 = m.Pci().Root(28, 0);
  if (port0 == nullptr) return;
  port0->Config().Define({kLaneSelect, 4, laneSelect, 0, 0, "LANE_SELECT"});
  port0->Config().Define({kStrapByte, 1, strap, 0xFF, 0, "STRAP"});
}

}  // namespace sim::hw
