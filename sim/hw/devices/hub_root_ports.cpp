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

void AddHubRootPorts(Machine& m, const LpcBridge& lpc, const board::BoardNode& straps) {
  const auto strap = straps.Num<std::uint8_t>("strap_byte", 0x00);
  const auto laneSelect = straps.Num<std::uint32_t>("lane_select", 0x00000000);
  const std::uint16_t lpcId = std::uint16_t(lpc.Config().Get(pcicfg::kDeviceId, 2));
  const bool series1 = (lpcId >> 8) == 0x8C, series2 = lpcId >= 0x9C41 && lpcId <= 0x9C47;
  const unsigned count = series1 ? 8 : series2 ? 6 : 0;
  for (unsigned i = 0; i < count; ++i) {
    PciIdentity id;
    id.vendorId = std::uint16_t(lpc.Config().Get(pcicfg::kVendorId, 2));
    id.deviceId = std::uint16_t((lpcId & 0xFF00) | (0x10 + 2 * i));
    id.revisionId = std::uint8_t(lpc.Config().Get(pcicfg::kRevisionId, 1));
    id.classCode = 0x060400;
    id.headerType = i == 0 ? 0x81 : 0x01;
    m.Pci().AttachRoot(28, i, std::make_unique<HubRootPort>(i, id, strap, laneSelect));
  }
}

}  // namespace sim::hw
