// The processor's host bridge 0:0.0: the bases of its register blocks (EpBar, MchBar, DmiBar and
// the configuration window PciExBar), graphics control, the device enables that hide the
// functions of devices 1, 2 and 7, and the capability words.
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::host_bridge {

constexpr std::uint32_t Function() { return pci::Offset(0, 0, 0, 0); }

// Block bases: bit 0 enables the decode; the upper half of each sits at + 4.
inline constexpr Reg32 kEpBar{0x40};
inline constexpr Reg32 kEpBarHigh{0x44};
inline constexpr Reg32 kMchBar{0x48};
inline constexpr Reg32 kMchBarHigh{0x4C};
inline constexpr Reg32 kPciExBar{0x60};
inline constexpr Reg32 kPciExBarHigh{0x64};
inline constexpr Reg32 kDmiBar{0x68};
inline constexpr Reg32 kDmiBarHigh{0x6C};
inline constexpr std::uint32_t kBarEnable = 1u << 0;
inline constexpr std::uint32_t kPciExBarBase = 0xFC000000;  // bits 31:26
// The window's length in bits 2:1: 256 buses (0), 128 (1), 64 (2); 3 is reserved.
inline constexpr Field32 kPciExBarLength{0x00000006};

// Graphics control: bit 1 VGA disable, bits 7:3 the graphics memory size code, bits 9:8 the GTT
// size (2 while the integrated device is enabled, 0 when it is not).
inline constexpr Reg16 kGraphicsControl{0x50};
inline constexpr Reg8 kGraphicsControl8{0x50};
inline constexpr std::uint16_t kVgaDisable = 1u << 1;
inline constexpr Field16 kGmsCode{0x00F8};
inline constexpr Field16 kGttSize{0x0300};
inline constexpr std::uint16_t kGttSizeEnabled = 2;

// Device enables: a clear bit hides the function.
inline constexpr Reg32 kDeviceEnable{0x54};
inline constexpr Reg8 kDeviceEnable8{0x54};
inline constexpr std::uint32_t kEnableGraphicsPort2 = 1u << 1;   // 0:1.2
inline constexpr std::uint32_t kEnableGraphicsPort1 = 1u << 2;   // 0:1.1
inline constexpr std::uint32_t kEnableGraphicsPort0 = 1u << 3;   // 0:1.0
inline constexpr std::uint32_t kEnableIntegratedGraphics = 1u << 4;  // 0:2.0
inline constexpr std::uint32_t kEnableErrorCounters = 1u << 14;  // 0:7.0

inline constexpr Reg32 kCapabilityA{0xE4};
inline constexpr std::uint32_t kCapabilityDmiGen2 = 1u << 22;
inline constexpr Reg32 kCapabilityB{0xE8};
inline constexpr std::uint32_t kCapabilityNo8GT = 1u << 20;  // set: no 8 GT/s on the graphics port

}  // namespace regs::host_bridge
