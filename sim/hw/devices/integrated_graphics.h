// The processor's integrated graphics device, 0:2.0, as far as the firmware touches it before its
// own early init: the identity and the subsystem identifier (+ 0x2C vendor, + 0x2E device), which
// the graphics GPIO sense sets bits in. It hides while the host bridge's device-enable bit 4 is
// clear, like every function of the agent.
#pragma once
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace igd {
inline constexpr unsigned kDevice = 2, kFunction = 0;
inline constexpr std::uint32_t kSubsystemVendor = 0x2C, kSubsystemId = 0x2E;
inline constexpr std::uint32_t kClassDisplay = 0x030000;
}  // namespace igd

// Board section "integrated_graphics": present (true), device_id (0x0C02), subsystem_id (+ 0x2E
// at reset, 0x0000).
struct IntegratedGraphicsSettings {
  bool present = true;
  std::uint16_t deviceId = 0x0C02;
  std::uint16_t subsystemId = 0x0000;
};

// Null when the board says the device is absent.
PciFunction* AddIntegratedGraphics(Machine& m, HostBridge& hostBridge, const IntegratedGraphicsSettings& settings);

}  // namespace sim::hw
