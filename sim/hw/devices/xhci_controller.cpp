/*
 * Sets up a USB host controller as two objects: a PCI function holding the BAR and routing
 * registers, and a separate window device owned by the machine. They meet only in the range
 * callback, which places the window by the function's BAR. The code here installs no write hooks,
 * so commands and port resets start no timed work.
 */
#include "sim/hw/devices/xhci_controller.h"

#include <algorithm>

#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

using namespace xhci;

XhciController::XhciController(const PciIdentity& id) : PciFunction("xhci", id) {
  DefineBar(0, kWindowSize, 0x4);  // 64-bit memory BAR
  const RegisterSpec regs[] = {
      {kUsb2PortRouting, 4, 0, 0, 0, "XUSB2PR"},
      {kUsb2PortRouting + 4, 4, 0, 0, 0, "XUSB2PRM"},
      {kUsb3PortEnables, 4, 0, 0, 0, "USB3_PSSEN"},
      {kUsb3PortEnables + 4, 4, 0, 0, 0, "USB3PRM"},
  };
  Config().Define(regs);
}

XhciWindow::XhciWindow(std::uint8_t capLength, std::uint8_t maxPorts, std::uint8_t portCountStrap)
    : RegisterBlockDevice("xhci-mmio", kWindowSize), capLength_(capLength) {
  Regs().Define({kCapLength, 1, capLength, 0xFF, 0, "CAPLENGTH"});
  // The port total goes in the top byte: 21 ports give 0x15000840.
  Regs().Define({kHcsParams1, 4, std::uint32_t(maxPorts) << 24 | 0x800 | 0x40, 0xFFFFFFFF, 0, "HCSPARAMS1"});
  Regs().Define({kPortCountStrap, 1, portCountStrap, 0xFF, 0, "PORT_COUNT_STRAP"});
  // Port registers for every port the controller could report, powered after reset.
  ports_ = std::min<unsigned>(std::max<unsigned>(maxPorts, 21), (kWindowSize - capLength - kPortsBase) / 0x10);
  // At least 21 ports are defined even when maxPorts is lower, so 13 still gets 21; the upper
  // bound keeps the last register inside the window.
  for (unsigned n = 0; n < ports_; ++n) Regs().Define({PortRegister(n), 4, kPortPower | 0x2A0, 0, 0, "PORTSC"});
}

std::uint32_t XhciWindow::PortRegister(unsigned port) const { return capLength_ + kPortsBase + 0x10 * port; }

XhciController& AddXhciController(Machine& m, const LpcBridge& lpc, const board::BoardNode& node) {
  auto fn = std::make_unique<XhciController>(HubFunctionIdentity(lpc, 0x31, 0x0C0330));
  XhciController& ref = *fn;
  m.Pci().AttachRoot(20, 0, std::move(fn));
  const auto capLength = node.Num<std::uint8_t>("cap_length", 0x80);
  // Used only when the board gives no max_ports; the default depends on the hub family.
  const auto maxPorts = node.Num<std::uint8_t>("max_ports", lpc.Family() == HubFamily::Series1 ? 21 : 13);
  const auto strap = node.Num<std::uint8_t>("port_count_strap", 0x00);
  auto& window = m.Own<XhciWindow>(capLength, maxPorts, strap);
  // The callback reads the BAR through ref, which the move above left valid. A base of 0 counts as
  // unassigned and claims nothing.
  m.Mem().Add(&window, [&ref] {
    return Range{ref.BarBase(0), kWindowSize, ref.BarDecodes(0) && ref.BarBase(0) != 0};
  });
  return ref;
}

}  // namespace sim::hw
