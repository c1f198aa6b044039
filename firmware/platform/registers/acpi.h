// The hub's ACPI I/O range at PmBase (0:31.0 + 0x40): PM1 status, enable and control, the
// power-management timer, SMI control and the general-purpose event enables.
#pragma once
#include "firmware/platform/registers/register.h"

namespace regs::acpi {

// Bytes the LPC bridge decodes at PmBase: 128 on series 1 (and hubs of no known series), 256 on
// series 2.
inline constexpr std::uint32_t kBlockSizeSeries1 = 0x80;
inline constexpr std::uint32_t kBlockSizeSeries2 = 0x100;

inline constexpr Reg16 kPm1Status{0x00};
inline constexpr std::uint16_t kPm1StatusRtcWake = 1u << 10;
inline constexpr std::uint16_t kPm1StatusPowerButtonOverride = 1u << 11;
inline constexpr std::uint16_t kPm1StatusWake = 1u << 15;
inline constexpr Reg16 kPm1Enable{0x02};
inline constexpr Reg32 kPm1Control{0x04};
inline constexpr Reg16 kPm1Control16{0x04};
inline constexpr std::uint32_t kPm1SleepTypeMask = 0x1C00;  // bits 12:10
inline constexpr std::uint32_t kPm1SleepTypeS3 = 0x1400;
inline constexpr std::uint32_t kPm1SleepTypeS4 = 0x1800;
inline constexpr Reg32 kPmTimer{0x08};  // 24-bit count at 3.579545 MHz
inline constexpr std::uint32_t kPmTimerMask = 0xFFFFFF;
inline constexpr Reg32 kGpe0Enable28{0x28};
inline constexpr Reg32 kGpe0Enable2C{0x2C};
inline constexpr Reg8 kSmiEnable{0x30};
inline constexpr std::uint8_t kSmiEnableGlobal = 1u << 0;
inline constexpr std::uint8_t kSmiEnableEndOfSmi = 1u << 1;
inline constexpr std::uint8_t kSmiEnableApm = 1u << 5;
inline constexpr Reg8 kSmiStatus{0x34};
inline constexpr std::uint8_t kSmiStatusApm = 0x20;
inline constexpr Reg16 kAltGpiSmiEnable{0x3A};
inline constexpr Reg16 kUsbPortDisableControl{0x3C};
inline constexpr std::uint16_t kUsbPortDisableWriteEnable = 0x0002;  // opens the per-port disables
inline constexpr Reg32 kGpe0Enable9C{0x9C};

}  // namespace regs::acpi
