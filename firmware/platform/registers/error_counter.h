// The error-counter function 0:7.0, normally hidden (enabled by 0:0.0 + 0x54 bit 14), and the three
// counter blocks of its memory window, one per graphics-port function.
#pragma once
#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/register.h"

namespace regs::error_counter {

constexpr std::uint32_t Function() { return pci::Offset(0, 7, 0, 0); }
inline constexpr std::uint32_t kWindowBase = 0xFED85000;

inline constexpr Reg16 kCommand{0x04};
inline constexpr std::uint16_t kMemoryDecode = 0x0002;
inline constexpr Reg32 kBar{0x10};
inline constexpr Reg32 kBarHigh{0x14};

// In the window: a 16-byte block per port function p at + 0x10 x p.
inline constexpr std::uint32_t kBlockStride = 0x10;
inline constexpr Reg32 kControl{0x00};
inline constexpr Reg32 kEventSelect{0x04};
inline constexpr Reg32 kMask{0x08};
inline constexpr Reg32 kCount{0x0C};

}  // namespace regs::error_counter
