// The system agent's host bridge, 0:0.0: identifiers from the board and the base-address
// registers of the agent's blocks. 0x60 (PCIEXBAR) places the configuration window.
#pragma once
#include "sim/board/board_node.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace hostbridge {
inline constexpr std::uint32_t kEpBar = 0x40, kMchBar = 0x48, kPciExBar = 0x60, kDmiBar = 0x68;
}

class HostBridge : public PciFunction {
 public:
  HostBridge(const PciIdentity& id, std::uint64_t pciexbar, std::uint64_t mchbar, std::uint64_t dmibar, std::uint64_t epbar);
};

// Board section "host_bridge".
HostBridge& AddHostBridge(Machine& m, const board::BoardNode& node);

}  // namespace sim::hw
