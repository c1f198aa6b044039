// The hub's LPC bridge, configuration function 0:31.0 (on the policy's bus where the hub module
// says so): identity, the bases of the ACPI and GPIO I/O ranges and of the root-complex block,
// power-management configuration and the legacy decodes.
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::lpc {

inline constexpr std::uint32_t kDevice = 31;
inline constexpr std::uint32_t kFunction = 0;
constexpr std::uint32_t Function(std::uint32_t bus = 0) { return pci::Offset(bus, kDevice, kFunction, 0); }

inline constexpr Reg32 kDeviceVendor{0x00};  // device ID in bits 31:16
inline constexpr Reg16 kDeviceId{0x02};
inline constexpr Reg8 kRevisionId{0x08};

inline constexpr Reg32 kPmBase{0x40};  // ACPI I/O base; read 16-bit where only the base matters
inline constexpr Reg16 kPmBase16{0x40};
inline constexpr std::uint16_t kPmBaseAddress = 0xFFFC;
inline constexpr std::uint16_t kPmBaseBlock = 0xFF80;    // bits 15:7: the block's base
inline constexpr std::uint16_t kPmBaseZeroBits = 0x007E; // bits 6:1 read 0 (bit 0 is the I/O-space flag)
inline constexpr Reg8 kAcpiControl{0x44};
inline constexpr std::uint8_t kAcpiDecodeEnable = 0x80;

inline constexpr Reg32 kGpioBase{0x48};
inline constexpr Reg16 kGpioBase16{0x48};
inline constexpr std::uint16_t kGpioBaseAddress = 0xFFFC;  // bits 1:0 are not part of the base
inline constexpr Reg8 kGpioControl{0x4C};
inline constexpr std::uint8_t kGpioDecodeEnable = 0x10;

inline constexpr Reg16 kIoDecodeEnables{0x82};
inline constexpr std::uint16_t kDecodeEcPorts = 0x0800;  // ports 0x62 and 0x66 to the LPC bus

// General power-management configuration 2 and 3.
inline constexpr Reg16 kGenPmCon2{0xA2};
inline constexpr Reg8 kGenPmCon2Low{0xA2};
inline constexpr std::uint16_t kGenPmCon2Bit1 = 1u << 1;
inline constexpr std::uint16_t kGenPmCon2Usb3WarmReset = 1u << 5;  // later phases ask for USB 3 warm resets
inline constexpr Reg16 kGenPmCon3{0xA4};
inline constexpr Reg8 kGenPmCon3Low{0xA4};
inline constexpr std::uint16_t kGenPmCon3AfterG3 = 1u << 0;  // set: stay off when power returns
inline constexpr std::uint16_t kGenPmCon3PowerFailure = 1u << 1;
inline constexpr std::uint16_t kGenPmCon3RtcPowerLost = 1u << 2;
inline constexpr std::uint16_t kGenPmCon3StaleMask = 0x0202;
inline constexpr Reg8 kPmConfigA6{0xA6};  // bit 1 set by the hub module with the bases

inline constexpr Reg32 kPmConfig{0xAC};
inline constexpr std::uint32_t kPmConfigUsbBit16 = 1u << 16;
inline constexpr std::uint32_t kPmConfigBit20 = 1u << 20;

inline constexpr Reg8 kBiosControl{0xDC};
inline constexpr std::uint8_t kBiosWriteProtectBits = 0x22;  // bits 1 and 5
inline constexpr std::uint8_t kBiosWriteProtectKeep = 0xDF;  // clears bit 5 only

inline constexpr Reg32 kRcba{0xF0};
inline constexpr std::uint32_t kRcbaEnable = 1u << 0;

}  // namespace regs::lpc
