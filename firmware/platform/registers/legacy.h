// Legacy I/O ports and the fixed memory-mapped devices: CMOS and the real-time clock behind
// 0x70/0x71, the interval timer, the reset port, APM and delay ports, the I/O APIC and the HPET.
#pragma once
#include "firmware/platform/registers/register.h"

namespace regs::legacy {

inline constexpr std::uint16_t kCmosIndexPort = 0x70;
inline constexpr std::uint16_t kCmosDataPort = 0x71;
// Bit 7 of the index keeps NMI masked while CMOS is touched.
inline constexpr std::uint8_t kCmosNmiMask = 0x80;

inline constexpr std::uint8_t kRtcHours = 0x04;
inline constexpr std::uint8_t kRtcDayOfMonth = 0x07;
inline constexpr std::uint8_t kRtcRegisterA = 0x0A;
inline constexpr std::uint8_t kRtcUpdateInProgress = 0x80;
inline constexpr std::uint8_t kRtcRegisterB = 0x0B;
inline constexpr std::uint8_t kRtcDiagnostic = 0x0E;
inline constexpr std::uint8_t kRtcLostPowerOrBadChecksum = 0xC0;

inline constexpr std::uint16_t kTimer1Port = 0x41;
inline constexpr std::uint16_t kTimerControlPort = 0x43;
inline constexpr std::uint16_t kNmiStatusPort = 0x61;
inline constexpr std::uint16_t kPostCodePort = 0x80;
inline constexpr std::uint16_t kApmCommandPort = 0xB2;
inline constexpr std::uint16_t kIoDelayPort = 0xED;
inline constexpr std::uint16_t kResetPort = 0xCF9;

inline constexpr std::uint32_t kIoApicBase = 0xFEC00000;
inline constexpr Reg8 kIoApicIndex{0x00};
inline constexpr Reg32 kIoApicData{0x10};
inline constexpr std::uint8_t kIoApicIdRegister = 0x00;  // identifier in bits 31:24

inline constexpr std::uint32_t kHpetWindowBase = 0xFED00000;
inline constexpr std::uint32_t kHpetPageSelect = 0x3000;  // base bits 13:12 pick one of four pages
inline constexpr Reg32 kHpetConfiguration{0x10};
inline constexpr std::uint32_t kHpetEnable = 1u << 0;

}  // namespace regs::legacy
