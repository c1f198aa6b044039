// The system agent's graphics-port root ports 0:1.0, 0:1.1 and 0:1.2 as PCI-to-PCI bridges, each
// hidden while its host-bridge device-enable bit is clear (bit 3, 2, 1). Their configuration space,
// the private lane and bundle registers above 0x100 included, is plain storage: the firmware's
// fixed lane settings land here. No link trains on them yet, so they forward nothing downstream.
#pragma once
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace graphicsport {
inline constexpr unsigned kDevice = 1, kPorts = 3;
inline constexpr std::uint32_t kClassBridge = 0x060400;
}  // namespace graphicsport

// Board section "graphics_port": device_ids (three, defaults 0x0C01, 0x0C05, 0x0C09).
struct GraphicsPortSettings {
  std::uint16_t deviceIds[graphicsport::kPorts] = {0x0C01, 0x0C05, 0x0C09};
};

class GraphicsPortBridge : public PciFunction {
 public:
  using PciFunction::PciFunction;
  bool ForwardsDownstream() const override { return false; }
};

void AddGraphicsPorts(Machine& m, HostBridge& hostBridge, const GraphicsPortSettings& settings);

}  // namespace sim::hw
