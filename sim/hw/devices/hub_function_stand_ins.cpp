/*
 * Puts storage-only PCI functions on the root bus for the SATA, xHCI and root-port slots, and
 * backs the root-complex block with plain storage. Device IDs and the number of root ports are
 * derived from the LPC bridge's configuration space, so its identity must be set before this runs.
 */
#include "sim/hw/devices/hub_function_stand_ins.h"

#include <string>

namespace sim::hw {
namespace {

PciIdentity Following(const LpcBridge& lpc, std::uint8_t low, std::uint32_t classCode, std::uint8_t headerType = 0) {
  PciIdentity id;
  id.vendorId = std::uint16_t(lpc.Config().Get(pcicfg::kVendorId, 2));
  // With an LPC device ID of 0x8C44, low byte 0x02 gives 0x8C02.
  id.deviceId = std::uint16_t((lpc.Config().Get(pcicfg::kDeviceId, 2) & 0xFF00) | low);
  id.revisionId = std::uint8_t(lpc.Config().Get(pcicfg::kRevisionId, 1));
  id.classCode = classCode;
  id.headerType = headerType;
  return id;
}

class RcbaStorage : public RegisterBlockDevice {
 public:
  RcbaStorage() : RegisterBlockDevice("rcba", lpc::kRcbaSize) {}
};

}  // namespace

void AddHubFunctionStandIns(Machine& m, const LpcBridge& lpc) {
  m.Pci().AttachRoot(31, 2, std::make_unique<PciFunction>("sata-1", Following(lpc, 0x02, 0x010601)));
  m.Pci().AttachRoot(31, 5, std::make_unique<PciFunction>("sata-2", Following(lpc, 0x09, 0x010601)));
  m.Pci().AttachRoot(20, 0, std::make_unique<PciFunction>("xhci", Following(lpc, 0x31, 0x0C0330)));
  const std::uint16_t lpcId = std::uint16_t(lpc.Config().Get(pcicfg::kDeviceId, 2));
  const unsigned ports = (lpcId >> 8) == 0x8C ? 8 : (lpcId >= 0x9C41 && lpcId <= 0x9C47) ? 6 : 0;
  for (unsigned i = 0; i < ports; ++i)
    m.Pci().AttachRoot(28, i, std::make_unique<PciFunction>("root-port-" + std::to_string(i),
                                                            Following(lpc, std::uint8_t(0x10 + 2 * i), 0x060400, 0x81)));
  auto& block = m.Own<RcbaStorage>();
  // The range is asked of the bridge through a callback that holds a reference, so the bridge must
  // outlive the memory map.
  m.Mem().Add(&block, [&lpc] { return lpc.RcbaRange(); });
}

}  // namespace sim::hw
