// The hub's xHCI controller 0:20.0: configuration registers (routing, straps, disables,
// over-current maps) and the registers of its memory window (capability, operational and port
// registers, and the controller's own settings).
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::xhci {

inline constexpr std::uint32_t kDevice = 20;
constexpr std::uint32_t Controller(std::uint32_t bus = 0) { return pci::Offset(bus, kDevice, 0, 0); }

// Configuration.
inline constexpr Reg8 kCommand8{0x04};
inline constexpr Reg16 kCommand{0x04};
inline constexpr std::uint16_t kDecodeAndMaster = 0x0006;
inline constexpr Reg32 kBar{0x10};
inline constexpr Reg16 kConfig44{0x44};
inline constexpr Reg8 kConfig46{0x46};
inline constexpr Reg32 kConfigB0{0xB0};
inline constexpr Reg32 kUsb2OcMapA{0xC0};
inline constexpr Reg32 kUsb2OcMapB{0xC4};
inline constexpr Reg32 kUsb3OcMapA{0xC8};
inline constexpr Reg32 kUsb3OcMapB{0xCC};
inline constexpr Reg32 kUsb2Route{0xD0};  // bits 14:0: the port belongs to xHCI
inline constexpr Reg16 kUsb2Route16{0xD0};
inline constexpr Reg32 kUsb2Routable{0xD4};  // bits 14:0
inline constexpr Reg32 kUsb3Route{0xD8};     // bits 5:0: SuperSpeed on the port
inline constexpr Reg8 kUsb3Route8{0xD8};
inline constexpr Reg32 kUsb3Routable{0xDC};  // bits 5:0
inline constexpr std::uint32_t kUsb2PortField = 0x7FFF;
inline constexpr std::uint32_t kUsb3PortField = 0x3F;
inline constexpr Reg32 kStraps{0xE0};  // read-only port-count straps
inline constexpr Field32 kStrapUsb2Count{0x06};     // series 1, bits 2:1
inline constexpr Field32 kStrapUsb3Count{0x18};     // series 1, bits 4:3
inline constexpr std::uint32_t kStrapExtraPortAbsent = 1u << 5;
inline constexpr Reg32 kUsb2Disable{0xE4};  // bit per USB 2 port
inline constexpr Reg32 kUsb3Disable{0xE8};  // bit per USB 3 port

// Memory window.
inline constexpr Reg8 kCapLength{0x00};
inline constexpr Reg32 kHcsParams1{0x04};  // port total in bits 31:24
inline constexpr Reg8 kMaxPorts{0x07};
inline constexpr Reg32 kHcsParams3{0x000C};
inline constexpr Reg32 kHccParams{0x0010};
inline constexpr Reg32 kUsbCommand{0x80};
inline constexpr Reg16 kUsbCommand16{0x80};
inline constexpr std::uint32_t kRunStop = 1u << 0;
inline constexpr std::uint16_t kControllerReset = 1u << 1;
inline constexpr Reg32 kUsbStatus{0x84};
inline constexpr std::uint32_t kHalted = 1u << 0;
inline constexpr Reg32 kUsb2Port0{0x480};
inline constexpr Reg32 kUsb3Port0Series8C{0x570};
inline constexpr Reg32 kUsb3Port0Series9C{0x510};
inline constexpr std::uint32_t kPortStride = 0x10;
inline constexpr Reg8 kStrapsInWindow{0xE0};  // the recovery path reads the strap byte through the window
// The controller's own settings.
inline constexpr Reg32 kSetting8008{0x8008};
inline constexpr Reg32 kSetting8058{0x8058};
inline constexpr Reg32 kSetting8060{0x8060};
inline constexpr Reg32 kSetting8090{0x8090};
inline constexpr Reg32 kSetting8094{0x8094};
inline constexpr Reg32 kSetting80E0{0x80E0};
inline constexpr Reg32 kSetting80EC{0x80EC};
inline constexpr Reg32 kSetting80F0{0x80F0};
inline constexpr Reg32 kSetting80FC{0x80FC};
inline constexpr Reg32 kSetting8110{0x8110};
inline constexpr Reg32 kSetting8140{0x8140};
inline constexpr Reg32 kSetting8154{0x8154};
inline constexpr Reg32 kSetting8164{0x8164};
inline constexpr Reg32 kSetting8174{0x8174};
inline constexpr Reg32 kSetting817C{0x817C};
inline constexpr Reg32 kSetting8180{0x8180};
inline constexpr Reg32 kSetting8184{0x8184};
inline constexpr Reg32 kSteppingSetting8188{0x8188};
// Port status and control: writes never write bit 1 (port enabled) as 1, which would disable it.
inline constexpr std::uint32_t kPortWriteMask = 0xFFFFFFFD;
inline constexpr std::uint32_t kPortConnected = 1u << 0;
inline constexpr std::uint32_t kPortInReset = 1u << 4;
inline constexpr std::uint32_t kPortReset = 0x00000010;
inline constexpr std::uint32_t kPortPower = 1u << 9;
inline constexpr std::uint32_t kPortWarmReset = 0x80000000;
inline constexpr std::uint32_t kPortClearChanges = 0x00FE0000;
// Port registers start at the operational registers (capability length) + 0x400.
inline constexpr std::uint32_t kPortRegistersFromOperational = 0x400;

}  // namespace regs::xhci
