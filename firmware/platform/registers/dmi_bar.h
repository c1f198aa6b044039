// The system agent's DmiBar block (base at 0:0.0 + 0x68): the agent end of the DMI link, its
// channels, speed and fixed settings.
#pragma once
#include "firmware/platform/registers/register.h"

namespace regs::dmi_bar {

inline constexpr Reg8 kChannelCapability{0x04};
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

}  // namespace regs::dmi_bar
