// The system agent's DmiBar block (base at 0:0.0 + 0x68): the agent end of the DMI link, its
// channels, speed and fixed settings.
#pragma once
#include "firmware/platform/registers/register.h"

namespace regs::dmi_bar {

// Bits 2:0: the number of extra virtual channels.
inline constexpr Reg8 kChannelCapability{0x04};
inline constexpr std::uint8_t kExtraChannelsKeep = 0xF8;
// Channel control of channels 0 to 3: bit 31 enable, bits 26:24 channel ID, bits 7:0 traffic
// classes. Channel status: bit 1 negotiation pending.
inline constexpr Reg32 kChannelControl[4] = {{0x14}, {0x20}, {0x2C}, {0x38}};
inline constexpr Reg16 kChannelStatus[4] = {{0x1A}, {0x26}, {0x32}, {0x3E}};
inline constexpr std::uint16_t kNegotiationPending = 1u << 1;
inline constexpr Reg32 kLinkCapability{0x84};
inline constexpr Field32 kMaxLinkSpeed{0x0000000F};
inline constexpr Reg8 kLinkControl{0x88};
inline constexpr std::uint8_t kRetrainLink = 1u << 5;
inline constexpr Reg16 kLinkStatus{0x8A};
inline constexpr Field16 kCurrentLinkSpeed{0x000F};
inline constexpr std::uint16_t kLinkTraining = 1u << 11;
inline constexpr Reg32 kLinkControl2{0x98};
inline constexpr Field32 kTargetLinkSpeed{0x0000000F};
inline constexpr Reg32 kFixedSetting208{0x208};
inline constexpr Reg32 kFixedSetting22C{0x22C};
inline constexpr Reg32 kFixedSetting258{0x258};
// The agent policy's revision (zero-extended) and a fixed value follow it; every processor but
// one stepping takes the pair here (that one takes the value at MchBar + 0x5434).
inline constexpr Reg32 kPolicySetting71C{0x71C};
inline constexpr Reg32 kPolicySetting720{0x720};
inline constexpr std::uint32_t kClassSettingValue = 0x01060200;  // + 0x720, or MchBar + 0x5434
inline constexpr Reg8 kSettingA78{0xA78};
inline constexpr std::uint8_t kSettingA78Bit1 = 1u << 1;  // set on one processor class

}  // namespace regs::dmi_bar
