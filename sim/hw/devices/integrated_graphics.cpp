#include "sim/hw/devices/integrated_graphics.h"

namespace sim::hw {

PciFunction* AddIntegratedGraphics(Machine& m, HostBridge& hb, const IntegratedGraphicsSettings& s) {
  if (!s.present) return nullptr;
  const std::uint16_t vendor = std::uint16_t(hb.Config().Get(pcicfg::kVendorId, 2));
  auto fn = std::make_unique<PciFunction>("integrated-graphics", PciIdentity{vendor, s.deviceId, 0x06, igd::kClassDisplay, 0});
  PciFunction& ref = *fn;
  // Writable before the device's own init locks them; the subsystem vendor follows the host bridge.
  const RegisterSpec regs[] = {
      {igd::kSubsystemVendor, 2, vendor, 0, 0, "SVID"},
      {igd::kSubsystemId, 2, s.subsystemId, 0, 0, "SID"},
  };
  ref.Config().Define(regs);
  hb.HideUnlessEnabled(ref, hostbridge::kEnableGraphics);
  m.Pci().AttachRoot(igd::kDevice, igd::kFunction, std::move(fn));
  return &ref;
}

}  // namespace sim::hw
