#include "sim/hw/devices/hub_xhci.h"

namespace sim::hw {

HubXhci::HubXhci(const PciIdentity& id) : PciFunction("xhci", id) { Config().Define({0xB0, 4, 0, 0, 0, "XHCI_B0"}); }

void AddHubXhci(Machine& m, const board::BoardNode& node) {
  const bool present = node.Bool("present", true);
  PciIdentity id;
  id.vendorId = 0x0C0D;
  id.deviceId = node.Num<std::uint16_t>("device_id", 0x8C31);
  if (!present) return;
  id.revisionId = 0x05;
  id.classCode = 0x0C0330;
  m.Pci().AttachRoot(20, 0, std::make_unique<HubXhci>(id));
}

}  // namespace sim::hw
