// Identifiers of the hub's PCI functions: the board gives the LPC bridge's; the others follow the
// hub's series in their high byte, so a series-2 board needs no list of its own.
#pragma once
#include <cstdint>

#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/pci.h"

namespace sim::hw {

inline PciIdentity HubFunctionIdentity(const LpcBridge& lpc, std::uint8_t low, std::uint32_t classCode,
                                       std::uint8_t headerType = 0) {
  PciIdentity id;
  id.vendorId = std::uint16_t(lpc.Config().Get(pcicfg::kVendorId, 2));
  id.deviceId = std::uint16_t((lpc.Config().Get(pcicfg::kDeviceId, 2) & 0xFF00) | low);
  id.revisionId = std::uint8_t(lpc.Config().Get(pcicfg::kRevisionId, 1));
  id.classCode = classCode;
  id.headerType = headerType;
  return id;
}

}  // namespace sim::hw
