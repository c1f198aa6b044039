// The hub's SATA controllers: 0:31.2 (ports 0 to 3, or all of them) and 0:31.5 (the legacy
// second controller of series 1).
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::sata {

inline constexpr std::uint32_t kDevice = 31;
inline constexpr std::uint32_t kFunction1 = 2;
inline constexpr std::uint32_t kFunction2 = 5;
constexpr std::uint32_t Controller1(std::uint32_t bus = 0) { return pci::Offset(bus, kDevice, kFunction1, 0); }
constexpr std::uint32_t Controller2(std::uint32_t bus = 0) { return pci::Offset(bus, kDevice, kFunction2, 0); }

inline constexpr Reg16 kCommand{0x04};
inline constexpr std::uint16_t kIoSpace = 0x0001;
inline constexpr Reg8 kProgrammingInterface{0x09};
inline constexpr std::uint8_t kNativeModeBits = 0x05;  // both channels native when set
inline constexpr Reg16 kBar0{0x10};
inline constexpr Reg16 kBar1{0x14};
inline constexpr Reg16 kBar2{0x18};
inline constexpr Reg16 kBar3{0x1C};
inline constexpr Reg32 kCapabilityPointer{0x34};
inline constexpr Reg16 kPrimaryTiming{0x40};
inline constexpr Reg16 kSecondaryTiming{0x42};
inline constexpr std::uint16_t kIdeDecodeEnable = 1u << 15;
inline constexpr Reg32 kPowerManagement70{0x70};
inline constexpr Reg8 kMap{0x90};  // bits 7:6 the controller mode, 7:5 cleared for legacy use
inline constexpr Reg8 kPortControl8{0x92};
inline constexpr Reg16 kPortControl{0x92};  // port enables in the low bits
inline constexpr std::uint16_t kPortControlOob = 0x8000;
inline constexpr Reg32 kControl94{0x94};
inline constexpr Reg32 kControl98{0x98};
inline constexpr Reg8 kIndexA0{0xA0};
inline constexpr Reg32 kDataA4{0xA4};

}  // namespace regs::sata
