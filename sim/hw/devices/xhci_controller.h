// The hub's xHCI controller 0:20.0 and its 64 KiB memory window, which decodes at BAR0 while the
// command register enables memory space. What the recovery path reads is there: the capability
// length (byte 0), the maximum-ports field (byte 7), the series-1 port-count strap (byte 0xE0,
// bits 4:3) and one port status and control register per port at capability length + 0x400 +
// 0x10 * port, with port power (bit 9) on after reset. Configuration registers + 0xD0 (USB 2.0
// port routing) and + 0xD8 (USB 3.0 port enables) are storage.
#pragma once
#include "sim/board/board_node.h"
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace xhci {
inline constexpr std::uint32_t kWindowSize = 0x10000;
inline constexpr std::uint32_t kCapLength = 0x00, kHcsParams1 = 0x04, kPortCountStrap = 0xE0, kPortsBase = 0x400;
inline constexpr std::uint32_t kPortPower = 1u << 9;
inline constexpr std::uint32_t kUsb2PortRouting = 0xD0, kUsb3PortEnables = 0xD8;
}  // namespace xhci

class XhciController : public PciFunction {
 public:
  explicit XhciController(const PciIdentity& id);
};

class XhciWindow : public RegisterBlockDevice {
 public:
  XhciWindow(std::uint8_t capLength, std::uint8_t maxPorts, std::uint8_t portCountStrap);
  std::uint32_t PortRegister(unsigned port) const;
  unsigned Ports() const { return ports_; }

 private:
  std::uint8_t capLength_;
  unsigned ports_;
};

// Board section "hub"/"xhci": cap_length, max_ports, port_count_strap.
XhciController& AddXhciController(Machine& m, const LpcBridge& lpc, const board::BoardNode& node);

}  // namespace sim::hw
