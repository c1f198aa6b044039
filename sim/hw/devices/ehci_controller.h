// The hub's EHCI controllers: 0:29.0, and 0:26.0 on series 1. The legacy-support control and
// status register (+ 0x6C) has its three ownership-change status bits 31:29 cleared by writing
// one; a board sets them with "init" (cfg:00:1d.0+0x6c/32).
#pragma once
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace ehci {
inline constexpr std::uint32_t kLegacyControlStatus = 0x6C;
inline constexpr std::uint32_t kChangeStatusBits = 0xE0000000;
}  // namespace ehci

class EhciController : public PciFunction {
 public:
  EhciController(std::string name, const PciIdentity& id);
};

void AddEhciControllers(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
