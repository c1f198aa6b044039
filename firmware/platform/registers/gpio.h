// The hub's GPIO I/O range at GpioBase (0:31.0 + 0x48), in its two layouts: banked registers (a
// bit a pin, bank = pin / 32) and, on series 2, a configuration dword per pin with ownership words.
#pragma once
#include "firmware/platform/registers/register.h"

namespace regs::gpio {

// Bytes the LPC bridge decodes at GpioBase: the banked layout (series 1) 128, the per-pin layout
// (series 2) 1 KiB.
inline constexpr std::uint32_t kBlockSizeBanked = 0x80;
inline constexpr std::uint32_t kBlockSizePerPin = 0x400;

// Banked layout.
inline constexpr Reg32 kUseSelect[3] = {{0x00}, {0x30}, {0x40}};
inline constexpr Reg32 kDirection[3] = {{0x04}, {0x34}, {0x44}};
inline constexpr Reg32 kLevel[3] = {{0x0C}, {0x38}, {0x48}};
inline constexpr Reg32 kInvert0{0x2C};  // bank 0 only

// Per-pin layout (series 2).
inline constexpr Reg32 kOwnership[3] = {{0x00}, {0x04}, {0x08}};
inline constexpr Reg32 kEventEnable{0x50};  // series 2: general-purpose event enables
inline constexpr Reg32 kPinConfig0{0x100};
inline constexpr std::uint32_t kPinConfigStride = 8;
constexpr Reg32 PinConfig(std::uint32_t pin) { return Nth(kPinConfig0, pin, kPinConfigStride); }
inline constexpr std::uint32_t kPinGpio = 1u << 0;
inline constexpr std::uint32_t kPinInput = 1u << 2;
inline constexpr std::uint32_t kPinInvert = 1u << 3;
inline constexpr std::uint32_t kPinInputLevel = 1u << 30;
inline constexpr std::uint32_t kPinOutputLevel = 1u << 31;

}  // namespace regs::gpio
