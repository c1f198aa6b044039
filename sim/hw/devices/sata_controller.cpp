#include "sim/hw/devices/sata_controller.h"

#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

using namespace sata;

SataController::SataController(std::string name, const PciIdentity& id) : PciFunction(std::move(name), id) {
  // Both channels start in native mode; bits 0 and 2 switch a channel to compatibility mode.
  Config().Define({pcicfg::kClassCode, 1, id.classCode & 0xFF, 0xFA, 0, "PI"});
  DefineBar(0, 8, 1);  // channel 0 command block
  DefineBar(1, 4, 1);  // channel 0 control block
  DefineBar(2, 8, 1);  // channel 1 command block
  DefineBar(3, 4, 1);  // channel 1 control block
  DefineBar(4, 16, 1);  // bus-master IDE
  const RegisterSpec regs[] = {
      {kIdeTimPrimary, 2, 0, 0, 0, "IDE_TIMP"},
      {kIdeTimSecondary, 2, 0, 0, 0, "IDE_TIMS"},
      {kMap, 1, 0, 0, 0, "MAP"},
      {kPcs, 2, 0, 0x7FC0, 0, "PCS"},
  };
  Config().Define(regs);
}

void AddSataControllers(Machine& m, const LpcBridge& lpc) {
  m.Pci().AttachRoot(31, 2, std::make_unique<SataController>("sata-1", HubFunctionIdentity(lpc, 0x02, 0x01018F)));
  auto second = std::make_unique<SataController>("sata-2", HubFunctionIdentity(lpc, 0x09, 0x01018F));
  second->HiddenWhile(m.Signals()[signals::HubFunctionDisabled(kSecondDisableBit)], true);
  m.Pci().AttachRoot(31, 5, std::move(second));
}

}  // namespace sim::hw
