// The processor's integrated graphics device, 0:2.0 (hidden while 0:0.0 + 0x54 bit 4 is clear).
// Registers are declared here as the modules come to touch them.
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::igd {

inline constexpr std::uint32_t kDevice = 2;
constexpr std::uint32_t Function() { return pci::Offset(0, kDevice, 0, 0); }

// Subsystem identifier: the graphics GPIO sense ORs the platform's bits, or a fixed pattern when
// the sensed signal is inactive.
inline constexpr Reg16 kSubsystemId{0x2E};
inline constexpr std::uint16_t kSubsystemGpioInactive = 0xF902;

}  // namespace regs::igd
