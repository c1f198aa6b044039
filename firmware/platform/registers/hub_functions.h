// The hub's smaller functions: the LAN controller 0:25.0, the management-controller interfaces
// 0:22.0 and 0:22.1, and the thermal-sensor device 0:31.6 with the registers of its window.
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::lan {
inline constexpr std::uint32_t kDevice = 25;
constexpr std::uint32_t Function(std::uint32_t bus = 0) { return pci::Offset(bus, kDevice, 0, 0); }
inline constexpr Reg16 kCommand{0x04};
inline constexpr std::uint16_t kMemoryDecode = 0x0002;
inline constexpr Reg32 kBar{0x10};
// In the controller's memory window: bit 15 of this word says that disabling the controller must
// be followed by a platform reset.
inline constexpr std::uint32_t kWindowAlign = 0xFFFF8000;
inline constexpr Reg16 kResetWord{0x5B54};
inline constexpr std::uint16_t kNeedsReset = 0x8000;
}  // namespace regs::lan

namespace regs::mgmt {
inline constexpr std::uint32_t kDevice = 22;
constexpr std::uint32_t Interface(std::uint32_t function) { return pci::Offset(0, kDevice, function, 0); }
inline constexpr Reg16 kCommand{0x04};
inline constexpr std::uint16_t kMemoryAndMaster = 0x0006;
inline constexpr Reg32 kBar{0x10};
inline constexpr Reg32 kStatus{0x40};
inline constexpr Field32 kStatusState{0xF0000000};
inline constexpr std::uint32_t kStatusReady = 0x7;
inline constexpr Reg32 kRequest{0x4C};
inline constexpr std::uint32_t kAskTable = 0x70000001;
inline constexpr std::uint32_t kRelease = 0x70000000;
inline constexpr Reg32 kTableId{0x68};
}  // namespace regs::mgmt

namespace regs::thermal {
inline constexpr std::uint32_t kDevice = 31;
inline constexpr std::uint32_t kFunction = 6;
constexpr std::uint32_t Function(std::uint32_t bus = 0) { return pci::Offset(bus, kDevice, kFunction, 0); }
inline constexpr Reg32 kBar{0x40};  // bit 0 enables the window
inline constexpr std::uint32_t kWindowEnable = 0x1;
inline constexpr Reg32 kBarHigh{0x44};
// In the window.
inline constexpr Reg8 kSetting06{0x06};
inline constexpr Reg8 kExtraSetting{0x0A};
inline constexpr Reg16 kSetting10{0x10};
inline constexpr Reg8 kSetting80{0x80};
inline constexpr Reg8 kSetting82{0x82};
inline constexpr Reg8 kSetting84{0x84};
}  // namespace regs::thermal
