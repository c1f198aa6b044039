// The common configuration header every PCI function has, as a scan of devices the firmware does
// not know reads it: identity, class, header type, the BARs of an endpoint and the bus numbers and
// bridge control of a PCI-to-PCI bridge.
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::pci_header {

inline constexpr std::uint32_t kDevices = 32, kFunctions = 8;
constexpr std::uint32_t Function(std::uint32_t bus, std::uint32_t device, std::uint32_t function) {
  return pci::Offset(bus, device, function, 0);
}

inline constexpr Reg16 kVendorId{0x00};
inline constexpr std::uint16_t kAbsent = 0xFFFF;  // nobody answers
inline constexpr Reg16 kClassCode{0x0A};          // base class and subclass
inline constexpr std::uint16_t kClassVga = 0x0300;
inline constexpr std::uint16_t kClassPciBridge = 0x0604;
inline constexpr Reg8 kBaseClass{0x0B};
inline constexpr std::uint8_t kBaseClassDisplay = 0x03;
inline constexpr std::uint8_t kBaseClassBridge = 0x06;
inline constexpr Reg8 kHeaderType{0x0E};
inline constexpr std::uint8_t kMultiFunction = 0x80;

// BARs of an endpoint, 0x10 to 0x24.
inline constexpr Reg32 kBar0{0x10};
inline constexpr Reg32 kLastBar{0x24};
inline constexpr std::uint32_t kBarStride = 4;
inline constexpr std::uint32_t kBarIo = 1u << 0;
inline constexpr std::uint32_t kBarTypeMask = 0x6;  // memory BAR bits 2:1
inline constexpr std::uint32_t kBarType64 = 0x4;
inline constexpr std::uint32_t kBarAddressMask = 0xFFFFFFF0;

// A bridge's bus numbers: primary, secondary, subordinate in bytes 0 to 2 of 0x18.
inline constexpr Reg32 kBusNumbers{0x18};
inline constexpr Reg8 kPrimaryBus{0x18};
inline constexpr Reg8 kSecondaryBus{0x19};
inline constexpr Reg8 kSubordinateBus{0x1A};
inline constexpr std::uint8_t kAllBusesBelow = 0xFF;  // a subordinate number that covers every bus

}  // namespace regs::pci_header
