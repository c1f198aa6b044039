// The hub's SATA controllers, 0:31.2 and 0:31.5. The firmware depends only on storage here:
// the address map (+ 0x90), port control and status (+ 0x92: port enables in the low bits, the
// first of them also the record that the lane set-up ran), the controller settings (+ 0x94,
// + 0x98), + 0x34, + 0x70 and the index/data pair + 0xA0/+ 0xA4. Initial contents (a controller
// the board leaves already enabled) come through "init".
#pragma once
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace sata {
inline constexpr std::uint32_t kCapPointer = 0x34, kMap = 0x90, kPortControl = 0x92, kControl94 = 0x94,
                               kControl98 = 0x98, kIndex = 0xA0, kData = 0xA4;
}  // namespace sata

class HubSata : public PciFunction {
 public:
  HubSata(std::string name, const PciIdentity& id);
};

// Both functions, identifiers following the LPC bridge's.
void AddHubSata(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
