// The hub's thermal-sensor device, 0:31.6. Its register window decodes at the 4 KiB-aligned base
// in + 0x40 (bits 31:12) while bit 0 there is set and the upper base (+ 0x44) is 0. The window's
// registers are plain storage.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace thermal {
inline constexpr unsigned kDevice = 31, kFunction = 6;
inline constexpr std::uint32_t kBar = 0x40, kBarHigh = 0x44, kWindowSize = 0x1000;
}  // namespace thermal

class ThermalSensor : public PciFunction {
 public:
  explicit ThermalSensor(const PciIdentity& id);
  void PlatformReset(ResetKind kind) override {
    PciFunction::PlatformReset(kind);
    window_.PlatformReset(kind);
  }
  RegisterBlockDevice& Window() { return window_; }
  Range WindowRange() const;

 private:
  RegisterBlockDevice window_;
};

ThermalSensor& AddThermalSensor(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
