// The system agent's host bridge, 0:0.0: identifiers from the board and the base-address
// registers of the agent's blocks. 0x60 (PCIEXBAR) places the configuration window. The
// device-enable register (0x54) drives one signal a bit, `signals::AgentDeviceEnabled(bit)`:
// bit 3 enables 0:1.0, bit 2 0:1.1, bit 1 0:1.2, bit 4 0:2.0 and bit 14 the error-counter
// function 0:7.0; a function of the agent hides while its bit is clear.
#pragma once
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace hostbridge {
inline constexpr std::uint32_t kEpBar = 0x40, kMchBar = 0x48, kGraphicsControl = 0x50, kDeviceEnable = 0x54, kPciExBar = 0x60,
                               kDmiBar = 0x68;
// Capability fuses the processor was made with, read-only: 0xE4 bit 22 keeps the DMI link at
// 2.5 GT/s, 0xE8 bit 20 forbids 8 GT/s on the graphics port.
inline constexpr std::uint32_t kCapabilityA = 0xE4, kCapabilityB = 0xE8;
inline constexpr std::uint32_t kCapabilityADmiGen1Only = 1u << 22, kCapabilityBNoGen3 = 1u << 20;
// The blocks the base registers place: MchBar 32 KiB, DmiBar and EpBar 4 KiB each; bit 0 of each
// low dword enables the decode, the base sits in bits 38:15 (MchBar) or 38:12.
inline constexpr std::uint64_t kMchBarSize = 0x8000, kDmiBarSize = 0x1000, kEpBarSize = 0x1000;
inline constexpr unsigned kEnablePort10 = 3, kEnablePort11 = 2, kEnablePort12 = 1, kEnableGraphics = 4,
                          kEnableErrorCounters = 14;
// The host bridge, the first graphics port and the integrated graphics device; the error
// counters stay hidden until the firmware asks for them.
inline constexpr std::uint16_t kDeviceEnableDefault = 0x0019;
}

class HostBridge : public PciFunction {
 public:
  HostBridge(const PciIdentity& id, std::uint64_t pciexbar, std::uint64_t mchbar, std::uint64_t dmibar, std::uint64_t epbar,
             std::uint16_t deviceEnable, SignalSet& signals);

  // Where the base register at `reg` (a 64-bit pair) places a block of `size` bytes now.
  Range BlockRange(std::uint32_t reg, std::uint64_t size) const;

  void PlatformReset(ResetKind kind) override;
  void DriveDeviceEnables();
  // Ties a function of the agent to its device-enable bit.
  void HideUnlessEnabled(PciFunction& fn, unsigned bit);

 private:
  SignalSet& signals_;
};

// Board section "host_bridge": vendor_id, device_id, revision_id, pciexbar, mchbar, dmibar, epbar,
// graphics_control (0x50), device_enable (0x54), capability_a (0xE4), capability_b (0xE8).
struct HostBridgeSettings {
  PciIdentity id{0x0C0D, 0x0C00, 0x06, 0x060000, 0};
  std::uint64_t pciexbar = 0xF8000005, mchbar = 0, dmibar = 0, epbar = 0;
  std::uint16_t deviceEnable = hostbridge::kDeviceEnableDefault;
  std::uint16_t graphicsControl = 0;  // 0x50: VGA disable (bit 1), graphics memory size (7:3), GTT size (9:8)
  std::uint32_t capabilityA = 0, capabilityB = 0;  // 0xE4, 0xE8
};
HostBridge& AddHostBridge(Machine& m, const HostBridgeSettings& settings);

}  // namespace sim::hw
