/*
 * Adds the xHCI function at 0:20.0 with one storage register of its own, taking vendor, revision
 * and the device ID's high byte from the LPC bridge.
 */
#include "sim/hw/devices/hub_xhci.h"

namespace sim::hw {

HubXhci::HubXhci(const PciIdentity& id) : PciFunction("xhci", id) { Config().Define({0xB0, 4, 0, 0, 0, "XHCI_B0"}); }

void AddHubXhci(Machine& m, const LpcBridge& lpc) {
  PciIdentity id;
  id.vendorId = std::uint16_t(lpc.Config().Get(pcicfg::kVendorId, 2));
  // An LPC device ID of 0x9C43 gives 0x9C31.
  id.deviceId = std::uint16_t((lpc.Config().Get(pcicfg::kDeviceId, 2) & 0xFF00) | 0x31);
  id.revisionId = std::uint8_t(lpc.Config().Get(pcicfg::kRevisionId, 1));
  id.classCode = 0x0C0330;
  m.Pci().AttachRoot(20, 0, std::make_unique<HubXhci>(id));
}

}  // namespace sim::hw
