/*
 * Creates the two SATA functions as configuration storage with no behaviour behind the registers.
 * Their identifiers are read from the LPC bridge once, when they are added, so a later change
 * there does not reach them.
 */
#include "sim/hw/devices/hub_sata.h"

#include <tuple>

namespace sim::hw {

using namespace sata;

HubSata::HubSata(std::string name, const PciIdentity& id) : PciFunction(std::move(name), id) {
  const RegisterSpec regs[] = {
      {kCapPointer, 1, 0x80, 0, 0, "CAP"},
      {0x70, 4, 0, 0, 0, "PID"},
      {kMap, 1, 0, 0, 0, "MAP"},
      {kPortControl, 2, 0, 0, 0, "PCS"},
      {kControl94, 4, 0, 0, 0, "SCLKCG"},
      {kControl98, 4, 0, 0, 0, "SCLKGC"},
      {kIndex, 1, 0, 0, 0, "SIRI"},
      {kData, 4, 0, 0, 0, "STRD"},
  };
  Config().Define(regs);
}

void AddHubSata(Machine& m, const LpcBridge& lpc) {
  const std::uint16_t lpcId = std::uint16_t(lpc.Config().Get(pcicfg::kDeviceId, 2));
  // The function number picks the slot under device 31, and the low byte completes the device ID:
  // a 0x8C series hub gets 0x8C02 and 0x8C09.
  for (auto [function, low, name] : {std::tuple{2u, 0x02, "sata"}, std::tuple{5u, 0x09, "sata2"}}) {
    PciIdentity id;
    id.vendorId = std::uint16_t(lpc.Config().Get(pcicfg::kVendorId, 2));
    id.deviceId = std::uint16_t((lpcId & 0xFF00) | low);
    id.revisionId = std::uint8_t(lpc.Config().Get(pcicfg::kRevisionId, 1));
    id.classCode = 0x010601;
    m.Pci().AttachRoot(31, function, std::make_unique<HubSata>(name, id));
  }
}

}  // namespace sim::hw
