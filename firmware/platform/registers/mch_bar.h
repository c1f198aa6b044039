// The system agent's MchBar block (base at 0:0.0 + 0x48): the auxiliary bases, the graphics
// settings, the error-counter routing, the port resource balance and the agent command mailbox.
#pragma once
#include "firmware/platform/registers/register.h"

namespace regs::mch_bar {

inline constexpr Reg32 kAuxBase2{0x5408};      // one class of processor only; upper half at + 4
inline constexpr Reg32 kAuxBase2High{0x540C};
inline constexpr Reg32 kAuxBase1{0x5420};      // upper half at + 4
inline constexpr Reg32 kAuxBase1High{0x5424};
inline constexpr std::uint32_t kAuxBaseEnable = 1u << 0;
// Fixed setting of one processor stepping, which takes it here instead of in DmiBar.
inline constexpr Reg32 kDmiSetting5434{0x5434};
inline constexpr Reg32 kGraphicsSetting5DA8{0x5DA8};
inline constexpr Reg8 kGraphicsSetting5DA8Low{0x5DA8};
inline constexpr Reg32 kControl5F00{0x5F00};
inline constexpr std::uint32_t kControl5F00Done = 1u << 0;   // set when the entry's steps are done
inline constexpr std::uint32_t kControl5F00Bits = 0x600;    // bits 10:9, set after memory
inline constexpr std::uint8_t kGraphicsSetting5DA8Bits = 0x03;  // bits 1:0, set after memory
// The agent's side of the integrated device's power-down: bit 0 asks, bit 9 reads 1 until done.
inline constexpr Reg32 kGraphicsWake5F0C{0x5F0C};
inline constexpr std::uint32_t kGraphicsPowerDownRequest = 1u << 0;
inline constexpr std::uint32_t kGraphicsPowerDownBusy = 1u << 9;
inline constexpr Reg32 kErrorRoute6430{0x6430};
inline constexpr Reg32 kErrorRoute6434{0x6434};
inline constexpr Reg32 kErrorRoute6438{0x6438};

// Agent command mailbox: + 0x6C00 command and status (bit 31 busy, low 16 bits status, 0x40 done),
// + 0x6C04 data.
inline constexpr Reg32 kMailboxCommand{0x6C00};
inline constexpr std::uint32_t kMailboxBusy = 1u << 31;
inline constexpr Field32 kMailboxStatus{0x0000FFFF};
inline constexpr std::uint32_t kMailboxDone = 0x40;
inline constexpr Reg32 kMailboxData{0x6C04};

// Port resource balance: five 5-bit fields in A and B, five 6-bit fields in C.
inline constexpr Reg32 kPortResourcesA{0x7410};
inline constexpr Reg32 kPortResourcesB{0x7418};
inline constexpr Reg32 kPortResourcesC{0x7454};
inline constexpr Field32 kResource5Bit[5] = {{0x0000001F}, {0x000003E0}, {0x00007C00}, {0x000F8000}, {0x01F00000}};
inline constexpr Field32 kResource6Bit[5] = {{0x0000003F}, {0x00000FC0}, {0x0003F000}, {0x00FC0000}, {0x3F000000}};

}  // namespace regs::mch_bar
