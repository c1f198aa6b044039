/*
 * Builds a PCI function whose register window is placed by that function's own configuration
 * registers. The memory map receives a callback instead of a fixed range, so the window's place
 * follows TBAR and TBARH as they stand when the map asks.
 */
#include "sim/hw/devices/thermal_sensor.h"

#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

using namespace thermal;

ThermalSensor::ThermalSensor(const PciIdentity& id) : PciFunction("thermal", id), window_("thermal-window", kWindowSize) {
  Config().Define({kBar, 4, 0, 0x00000FFE, 0, "TBAR", Well::Core, 0, true});
  Config().Define({kBarHigh, 4, 0, 0, 0, "TBARH", Well::Core, 0, true});
  const RegisterSpec regs[] = {
      {0x06, 1, 0x00, 0, 0, "TSC"},   {0x0A, 1, 0x00, 0, 0, "TSEL"}, {0x10, 2, 0x0000, 0, 0, "TSTTP"},
      {0x80, 1, 0x00, 0, 0, "TSPM"}, {0x82, 1, 0x00, 0, 0, "TSPIEN"}, {0x84, 1, 0x00, 0, 0, "TSLOCK"},
  };
  window_.Regs().Define(regs);
}

Range ThermalSensor::WindowRange() const {
  const std::uint32_t bar = Config().Get(kBar, 4);
  // TBAR 0xE0001001 gives base 0xE0001000, decoded; 0x00000001 has the enable bit but base 0, so
  // it claims nothing.
  return {bar & 0xFFFFF000, kWindowSize, (bar & 1) != 0 && (bar & 0xFFFFF000) != 0 && Config().Get(kBarHigh, 4) == 0};
}

ThermalSensor& AddThermalSensor(Machine& m, const LpcBridge& lpc) {
  auto fn = std::make_unique<ThermalSensor>(HubFunctionIdentity(lpc, 0x24, 0x118000));
  ThermalSensor& ref = *fn;
  // Moving the pointer leaves the object where it is, so ref stays valid for the callback below.
  m.Pci().AttachRoot(kDevice, kFunction, std::move(fn));
  m.Mem().Add(&ref.Window(), [&ref] { return ref.WindowRange(); });
  return ref;
}

}  // namespace sim::hw
