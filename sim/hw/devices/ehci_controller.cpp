/*
 * Attaches simple EHCI functions to the root bus, one at device 29 and, on Series1 hubs, a second
 * at device 26.
 */
#include "sim/hw/devices/ehci_controller.h"

#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

using namespace ehci;

EhciController::EhciController(std::string name, const PciIdentity& id) : PciFunction(std::move(name), id) {
  DefineBar(0, 0x400, 0);
  // The mask 0x1FFF0000 makes bits 28:16 read-only, so software writes leave them at 0.
  Config().Define({kLegacyControlStatus, 4, 0, 0x1FFF0000, kChangeStatusBits, "USBLEGCTLSTS"});
}

void AddEhciControllers(Machine& m, const LpcBridge& lpc) {
  m.Pci().AttachRoot(29, 0, std::make_unique<EhciController>("ehci-1", HubFunctionIdentity(lpc, 0x26, 0x0C0320)));
  if (lpc.Family() == HubFamily::Series1)
    m.Pci().AttachRoot(26, 0, std::make_unique<EhciController>("ehci-2", HubFunctionIdentity(lpc, 0x2D, 0x0C0320)));
}

}  // namespace sim::hw
