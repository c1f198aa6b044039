#include "sim/hw/devices/hub_root_ports.h"

#include <string>

namespace sim::hw {

using namespace rootport;

HubRootPort::HubRootPort(unsigned index, const PciIdentity& id, std::uint8_t strapByte, std::uint32_t laneSelect)
    : PciFunction("root-port-" + std::to_string(index), id) {
  if (index == 0) {
    Config().Define({kLaneSelect, 4, laneSelect, 0, 0, "LANE_SELECT"});
    Config().Define({kStrapByte, 1, strapByte, 0xFF, 0, "STRAP"});
  }
}

void AddHubRootPorts(Machine& m, const board::BoardNode& node) {
  const auto present = node.Num<std::uint8_t>("present", 0xFF);
  const auto deviceId = node.Num<std::uint16_t>("device_id", 0x8C10);
  const auto strap = node.Num<std::uint8_t>("strap_byte", 0x00);
  const auto laneSelect = node.Num<std::uint32_t>("lane_select", 0x00000000);
  for (unsigned i = 0; i < kPorts; ++i) {
    if (!(present & (1u << i))) continue;
    PciIdentity id;
    id.vendorId = 0x0C0D;
    id.deviceId = std::uint16_t(deviceId + 2 * i);
    id.revisionId = 0x05;
    id.classCode = 0x060400;
    id.headerType = i == 0 ? 0x81 : 0x01;
    m.Pci().AttachRoot(28, i, std::make_unique<HubRootPort>(i, id, strap, laneSelect));
  }
}

}  // namespace sim::hw
