#include "sim/hw/devices/hub_sata.h"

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

void AddHubSata(Machine& m, const board::BoardNode& sata, const board::BoardNode& sata2) {
  struct Which {
    const board::BoardNode& node;
    unsigned function;
    const char* name;
    std::uint16_t deviceId;
  };
  for (const Which& w : {Which{sata, 2, "sata", 0x8C02}, Which{sata2, 5, "sata2", 0x8C08}}) {
    const bool present = w.node.Bool("present", true);
    PciIdentity id;
    id.vendorId = 0x0C0D;
    id.deviceId = w.node.Num<std::uint16_t>("device_id", w.deviceId);
    id.revisionId = w.node.Num<std::uint8_t>("revision_id", 0x05);
    id.classCode = 0x010601;
    if (!present) continue;
    m.Pci().AttachRoot(31, w.function, std::make_unique<HubSata>(w.name, id));
  }
}

}  // namespace sim::hw
