// The hub's root-complex block, memory-mapped at Rcba (0:31.0 + 0xF0): DMI channels, the
// sideband mailbox, lane settings, interrupt pins and routes, the HPET and I/O APIC decodes,
// general and reset control, function disables and the flash descriptor's observability pair.
#pragma once
#include "firmware/platform/registers/register.h"

namespace regs::rcba {

// DMI channels and the hub end of the link.
inline constexpr Reg32 kDmiControl{0x0050};
inline constexpr Reg32 kDmiChannelControl[] = {{0x2014}, {0x2020}, {0x2030}, {0x2040}};
inline constexpr Reg16 kDmiChannelStatus[] = {{0x201A}, {0x2026}, {0x2036}, {0x2046}};
inline constexpr std::uint16_t kDmiChannelNegotiating = 1u << 1;
inline constexpr Reg32 kDmiLinkCapability{0x21A4};
inline constexpr Field32 kDmiMaxLinkSpeed{0x0000000F};
inline constexpr Reg8 kDmiLinkCapability8{0x21A4};  // the agent reads the speed as a byte
inline constexpr Field8 kDmiMaxLinkSpeed8{0x0F};
inline constexpr Reg16 kDmiLinkStatus{0x21AA};
inline constexpr Field16 kDmiCurrentLinkSpeed{0x000F};
inline constexpr Reg8 kDmiLinkControl2{0x21B0};

// Lane and clock settings of the lane programming step.
inline constexpr Reg32 kLaneSetting2088{0x2088};
inline constexpr Reg32 kLaneSetting20AC{0x20AC};
inline constexpr Reg32 kLaneSetting2324{0x2324};
inline constexpr Reg8 kLaneSetting2340Low{0x2340};
inline constexpr Reg32 kLaneSetting2340{0x2340};
inline constexpr Reg16 kLaneSetting260C{0x260C};

// Sideband mailbox.
inline constexpr Reg32 kSidebandAddress{0x2330};
inline constexpr Reg32 kSidebandData{0x2334};
inline constexpr Reg16 kSidebandCommand{0x2338};  // opcode 15:8, status 2:1, busy/start 0
inline constexpr Reg8 kSidebandCommandLow{0x2338};
inline constexpr Reg16 kSidebandEnables{0x233A};

// Interrupt pins (a nibble a function, 1..4 = INTA#..INTD#) and routes (a nibble a pin,
// 0..7 = PIRQA#..PIRQH#).
inline constexpr Reg32 kPinsD31{0x3100};
inline constexpr Reg32 kPinsD29{0x3108};
inline constexpr Reg32 kPinsD28{0x310C};
inline constexpr Reg32 kPinsD27{0x3110};
inline constexpr Reg32 kPinsD26{0x3114};
inline constexpr Reg32 kPinsD25{0x3118};
inline constexpr Reg16 kPinsD22{0x3124};
inline constexpr Reg32 kPinsD20{0x3128};
inline constexpr Reg16 kRouteD31{0x3140};
inline constexpr Reg16 kRouteD29{0x3144};
inline constexpr Reg16 kRouteD28{0x3146};
inline constexpr Reg16 kRouteD27{0x3148};
inline constexpr Reg16 kRouteD26{0x314C};
inline constexpr Reg16 kRouteD25{0x3150};
inline constexpr Reg16 kRouteD24{0x3158};
inline constexpr Reg16 kRouteD22{0x315C};
inline constexpr Reg16 kRouteD20{0x3160};
inline constexpr Reg16 kRouteD23{0x3164};
inline constexpr Reg16 kRouteD21{0x3168};

// I/O APIC: bits 7:0 range select, bit 8 range enable, bit 11 entry mode; bits 9:8 are also the
// routing bits the board module sets.
inline constexpr Reg16 kIoApicControl{0x31FE};
inline constexpr Field16 kIoApicRangeSelect{0x00FF};
inline constexpr std::uint16_t kIoApicRangeEnable = 1u << 8;
inline constexpr std::uint16_t kIoApicEntryMode = 1u << 11;

inline constexpr Reg32 kMiscControl3310{0x3310};
inline constexpr Reg32 kThrottlePinsHigh{0x33C8};
inline constexpr Reg32 kThrottlePins{0x33D4};

// HPET decode: page select in bits 1:0, enable bit 7.
inline constexpr Reg32 kHpetControl{0x3404};
inline constexpr std::uint32_t kHpetDecodeEnable = 0x80;

// General control: bit 2 sends port-0x80 cycles to PCI, bit 4 makes the RTC index readable,
// bits 6:5 the board module's settings.
inline constexpr Reg32 kGeneralControl{0x3410};
inline constexpr std::uint32_t kPort80ToPci = 1u << 2;
inline constexpr std::uint32_t kRtcIndexReadable = 1u << 4;

inline constexpr Reg8 kLanControl{0x3414};  // bit 5: LAN controller disabled
inline constexpr std::uint8_t kLanDisabled = 0x20;

// Function disables: a set bit hides the function.
inline constexpr Reg32 kFunctionDisable{0x3418};
inline constexpr std::uint32_t kDisableEhci1 = 1u << 13;
inline constexpr std::uint32_t kDisableEhci0 = 1u << 15;
inline constexpr std::uint32_t kDisableSata2 = 1u << 25;
inline constexpr std::uint32_t kDisableXhci = 1u << 27;

inline constexpr Reg8 kResetPending{0x3420};  // bit 7
inline constexpr std::uint8_t kResetPendingBit = 0x80;
inline constexpr Reg16 kClockGating3424{0x3424};
inline constexpr Reg32 kResetControl{0x3428};  // bit 0 the entry's setting, bit 1 selects the warm reset
inline constexpr std::uint32_t kResetWarmSelect = 1u << 1;

// Flash descriptor: status, the observability pair (select a descriptor dword, read it back), the
// LAN's flash region.
inline constexpr Reg16 kFlashStatus{0x3804};
inline constexpr std::uint16_t kDescriptorValid = 1u << 14;
inline constexpr Reg32 kDescriptorSelect{0x38B0};
inline constexpr std::uint32_t kDescriptorSelectKeep = 0xFFFF8003;  // bits outside the dword select
inline constexpr Reg32 kDescriptorData{0x38B4};
inline constexpr std::uint32_t kDescriptorSignature = 0x0FF0A55A;  // descriptor word 0
inline constexpr Reg32 kLanFlashRegion{0x3860};
inline constexpr std::uint32_t kNoFlashRegion = 0x00007FFF;

// Strap data word.
inline constexpr Reg8 kStrapLock{0x38F0};
inline constexpr Reg8 kStrapValid{0x38F4};
inline constexpr Reg16 kStrapData{0x38F8};

}  // namespace regs::rcba
