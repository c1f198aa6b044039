// The processor's integrated graphics device, 0:2.0, as far as the firmware touches it before its
// own driver runs. It hides while the host bridge's device-enable bit 4 is clear, like every
// function of the agent.
//
// - The subsystem identifier (+ 0x2C vendor, + 0x2E device), which the graphics GPIO sense sets
//   bits in.
// - Its BARs, sizing like real ones: the register BAR (0x10/0x14, 64-bit, 4 MiB), the aperture
//   (0x18/0x1C, 64-bit prefetchable, 128, 256 or 512 MiB as the aperture register + 0x62 bits 2:1
//   say: 0, 1, 3; 2 counts as 3) and an I/O BAR (0x20, 64 bytes).
// - The register block at the register BAR's base, decoding while the memory-space enable of the
//   command register is set and the base is below 4 GiB and not 0: plain storage (+ 0xC7204, say)
//   except for the power-down request at + 0x130040 (bit 31 asks, bit 30 reads busy until the
//   device is down, a board-set time later, or never).
#pragma once
#include "sim/hw/devices/busy_register.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace igd {
inline constexpr unsigned kDevice = 2, kFunction = 0;
inline constexpr std::uint32_t kSubsystemVendor = 0x2C, kSubsystemId = 0x2E;
inline constexpr std::uint32_t kClassDisplay = 0x030000;
inline constexpr std::uint32_t kRegisterBar = 0x10, kApertureBar = 0x18, kIoBar = 0x20, kApertureControl = 0x62;
inline constexpr std::uint64_t kRegisterBarSize = 4ull << 20;
inline constexpr std::uint32_t kIoBarSize = 0x40;
inline constexpr std::uint8_t kApertureCodeMask = 0x06;  // + 0x62 bits 2:1
inline constexpr std::uint32_t kPowerDown = 0x130040;
inline constexpr std::uint32_t kPowerDownRequest = 1u << 31, kPowerDownBusy = 1u << 30;
inline constexpr const char* kRegisterDecoder = "IgdRegisters";
// The agent's side of the same power-down: MchBar + 0x5F0C, bit 0 asks, bit 9 reads busy.
inline constexpr std::uint32_t kAgentPowerDown = 0x5F0C;
inline constexpr std::uint32_t kAgentPowerDownRequest = 1u << 0, kAgentPowerDownBusy = 1u << 9;

// The aperture size an aperture register value selects.
constexpr std::uint64_t ApertureSize(std::uint8_t control) {
  switch ((control & kApertureCodeMask) >> 1) {
    case 0: return 128ull << 20;
    case 1: return 256ull << 20;
    default: return 512ull << 20;
  }
}
}  // namespace igd

// Board section "integrated_graphics": present (true), device_id (0x0C02), subsystem_id (+ 0x2E
// at reset, 0x0000), aperture_code (+ 0x62 bits 2:1 at reset, 1), busy_us and busy_stuck (the
// power-down at + 0x130040), agent_busy_us and agent_busy_stuck (MchBar + 0x5F0C).
struct IntegratedGraphicsSettings {
  bool present = true;
  std::uint16_t deviceId = 0x0C02;
  std::uint16_t subsystemId = 0x0000;
  std::uint8_t apertureCode = 1;
  std::uint64_t busyNs = 50'000;
  bool busyStuck = false;
  std::uint64_t agentBusyNs = 10'000;
  bool agentBusyStuck = false;
};

class IntegratedGraphics : public PciFunction {
 public:
  IntegratedGraphics(const PciIdentity& id, const IntegratedGraphicsSettings& settings);
  // Where the register BAR places the register block now.
  Range RegisterRange() const;
};

// The parts the report reads: the function (null when the board says it is absent) and both ends
// of the power-down handshake.
struct IntegratedGraphicsParts {
  IntegratedGraphics* function = nullptr;
  BusyRegister* powerDown = nullptr;       // + 0x130040 of the register block (null when absent)
  BusyRegister* agentPowerDown = nullptr;  // MchBar + 0x5F0C
};
IntegratedGraphicsParts AddIntegratedGraphics(Machine& m, HostBridge& hostBridge, const IntegratedGraphicsSettings& settings);

}  // namespace sim::hw
