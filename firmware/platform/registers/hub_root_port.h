// The hub's PCI Express root ports 0:28.0 to 0:28.7 (on the policy's bus where the hub module
// says so).
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::hub_root_port {

inline constexpr std::uint32_t kDevice = 28;
constexpr std::uint32_t Port(std::uint32_t index, std::uint32_t bus = 0) { return pci::Offset(bus, kDevice, index, 0); }

inline constexpr Reg16 kVendorId{0x00};
inline constexpr std::uint16_t kAbsent = 0xFFFF;
inline constexpr Reg32 kBusNumbers{0x18};
inline constexpr Reg8 kSecondaryBus{0x19};
inline constexpr Reg8 kSubordinateBus{0x1A};
inline constexpr Reg8 kLinkControl{0x50};
inline constexpr std::uint8_t kLinkDisable = 0x10;
inline constexpr std::uint8_t kLinkRetrain = 0x20;
inline constexpr Reg8 kLinkControl2Low{0x70};
inline constexpr Reg16 kLinkControl2{0x70};
inline constexpr Field16 kTargetLinkSpeed{0x000F};
inline constexpr Reg8 kConfigF4{0xF4};        // root port 0 only
inline constexpr Reg32 kLaneSelect{0xFC};     // root port 0: lane-select dword
inline constexpr Reg32 kConfig104{0x104};
inline constexpr Reg32 kConfig110{0x110};
inline constexpr Reg32 kConfig338{0x338};
inline constexpr Reg8 kLaneStraps{0x410};     // root port 0: lane assignment straps (read-only)

}  // namespace regs::hub_root_port
