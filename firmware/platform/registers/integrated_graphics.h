// The processor's integrated graphics device, 0:2.0 (hidden while 0:0.0 + 0x54 bit 4 is clear).
// Registers are declared here as the modules come to touch them.
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::igd {

inline constexpr std::uint32_t kDevice = 2;
constexpr std::uint32_t Function() { return pci::Offset(0, kDevice, 0, 0); }

inline constexpr Reg16 kVendorId{0x00};
inline constexpr std::uint16_t kAbsent = 0xFFFF;
// Command: memory-space enable and bus master, for the early init's register accesses.
inline constexpr Reg16 kCommand{0x04};
inline constexpr std::uint16_t kMemoryAndMaster = 0x0006;
// The register BAR, 64-bit: the low half gets the temporary base with the 64-bit type bit.
inline constexpr Reg32 kRegisterBar{0x10};
inline constexpr Reg32 kRegisterBarHigh{0x14};
inline constexpr std::uint32_t kRegisterBar64Bit = 0x4;
// Aperture size code in bits 2:1.
inline constexpr Reg8 kApertureControl{0x62};

// Subsystem identifier: the graphics GPIO sense ORs the platform's bits, or a fixed pattern when
// the sensed signal is inactive.
inline constexpr Reg16 kSubsystemId{0x2E};
inline constexpr std::uint16_t kSubsystemGpioInactive = 0xF902;

// The register block at the register BAR.
namespace window {
inline constexpr Reg32 kExtraControl{0xC7204};
inline constexpr std::uint32_t kExtraControlBit = 1u << 3;
// Power-down: bit 31 asks for it, bit 30 reads 1 until the device is down.
inline constexpr Reg32 kPowerDown{0x130040};
inline constexpr std::uint32_t kPowerDownRequest = 1u << 31;
inline constexpr std::uint32_t kPowerDownBusy = 1u << 30;
}  // namespace window

}  // namespace regs::igd
