// Identifiers of the hub's PCI functions follow the LPC bridge's: the same vendor and revision,
// the series' high byte with a low byte per function, so a board names only the LPC bridge's.
#pragma once
#include <cstdint>

#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/pci.h"

namespace sim::hw {

inline PciIdentity HubFunctionId(const LpcBridge& lpc, std::uint8_t low, std::uint32_t classCode,
                                 std::uint8_t headerType = 0) {
  PciIdentity id;
  id.vendorId = std::uint16_t(lpc.Config().Get(pcicfg::kVendorId, 2));
  id.deviceId = std::uint16_t((lpc.Config().Get(pcicfg::kDeviceId, 2) & 0xFF00) | low);
  id.revisionId = std::uint8_t(lpc.Config().Get(pcicfg::kRevisionId, 1));
  id.classCode = classCode;
  id.headerType = headerType;
  return id;
}

inline std::uint16_t HubDeviceId(const LpcBridge& lpc) { return std::uint16_t(lpc.Config().Get(pcicfg::kDeviceId, 2)); }

}  // namespace sim::hw
