// The DMI link's decisions as values: the agent's edits of the hub's traffic-class map, the
// channel control words they lead to, and when the link speed is raised and retrained again. The
// register programming and the waits are the DMI steps' own.
#pragma once
#include "firmware/include/agent_policy.h"
#include "firmware/include/dmi_tc_vc_map_ppi.h"

namespace agent_init {

// Channel control: bit 31 enable, bits 26:24 channel ID, bits 7:1 traffic classes; bit 0 (class
// 0) keeps what the register holds.
inline constexpr UINT32 kDmiChannelControlAnd = 0xF8FFFF01u;
inline constexpr UINT32 kDmiChannelEnableBit = 0x80000000u;
// Link speed codes of the capability, status and control 2 registers.
inline constexpr UINT8 kDmiSpeed2500 = 1;
inline constexpr UINT8 kDmiSpeed5000 = 2;
// 0:0.0 + 0xE4 bit 22: the processor keeps DMI at 2.5 GT/s.
inline constexpr UINT32 kDmiGen1OnlyFuse = 1u << 22;

// Copies the three policy enables into ChannelEnable[1..3], then moves every traffic class whose
// channel is now disabled to channel 0.
void ApplyDmiChannelEnables(DmiTcVcMapPpi& map, const AgentPcieConfig& policy);
// Bit t set for every traffic class t the map sends over `channel`. A class naming a channel
// beyond the last is in no bitmap.
UINT8 DmiChannelBitmap(const DmiTcVcMapPpi& map, UINT32 channel);
// The OR value of channel `channel`'s control register (with kDmiChannelControlAnd).
UINT32 DmiChannelControlValue(const DmiTcVcMapPpi& map, UINT32 channel);
// The extra-channel count written to bits 2:0 of DmiBar + 0x04.
UINT8 DmiExtraChannelCount(const DmiTcVcMapPpi& map);

// Raise to 5 GT/s unless the policy says no, the hub's maximum (bits 3:0 of its register) is
// 2.5 GT/s, or the processor's fuse keeps the link slow.
bool DmiRaiseWanted(UINT8 gen2Enable, UINT8 hubMaxSpeed, UINT32 fuseE4);
// After a raise, a second retrain is due unless both ends report 5 GT/s.
bool DmiSecondRetrainWanted(bool raised, UINT16 agentLinkStatus, UINT16 hubLinkStatus);

}  // namespace agent_init
