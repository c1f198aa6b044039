/*
 * Turns the hub's traffic-class map and raw link readings into register values and yes/no
 * decisions without touching hardware; the policy enables must be applied first, because the
 * bitmaps and control words are computed from the edited map.
 */
#include "firmware/agent_init/dmi_channel_rules.h"

namespace agent_init {
namespace {

constexpr UINT32 kChannelIdShift = 24;
constexpr UINT8 kChannelIdMask = 0x7;
constexpr UINT8 kSpeedMask = 0xF;

}  // namespace

void ApplyDmiChannelEnables(DmiTcVcMapPpi& map, const AgentPcieConfig& policy) {
  map.Channel[1].ChannelEnable = policy.DmiChannel1Enable;
  map.Channel[2].ChannelEnable = policy.DmiChannel2Enable;
  map.Channel[3].ChannelEnable = policy.DmiChannel3Enable;
  // Needs the enables stored above. The range test comes first so that an out-of-range entry never
  // indexes Channel; such an entry stays unchanged.
  for (UINT32& channel : map.TcChannel)
    if (channel >= 1 && channel < kDmiChannels && map.Channel[channel].ChannelEnable == 0) channel = 0;
}

UINT8 DmiChannelBitmap(const DmiTcVcMapPpi& map, UINT32 channel) {
  UINT8 bitmap = 0;
  for (UINT32 t = 0; t < kDmiTrafficClasses; ++t)
    if (map.TcChannel[t] == channel) bitmap = UINT8(bitmap | 1u << t);
  return bitmap;
}

UINT32 DmiChannelControlValue(const DmiTcVcMapPpi& map, UINT32 channel) {
  // With ID 1 and classes 1 and 2 on the channel: 0x80000000 | 0x01000000 | 0x06 = 0x81000006.
  return kDmiChannelEnableBit | UINT32(map.Channel[channel].ChannelId & kChannelIdMask) << kChannelIdShift |
         DmiChannelBitmap(map, channel);
}

UINT8 DmiExtraChannelCount(const DmiTcVcMapPpi& map) {
  return map.Channel[1].ChannelEnable == kDmiChannelEnabled ? 1 : 0;
}

bool DmiRaiseWanted(UINT8 gen2Enable, UINT8 hubMaxSpeed, UINT32 fuseE4) {
  if (gen2Enable == 0) return false;
  // Any speed code but 1, even 0, goes on to the fuse test.
  if ((hubMaxSpeed & kSpeedMask) == kDmiSpeed2500) return false;
  return (fuseE4 & kDmiGen1OnlyFuse) == 0;
}

bool DmiSecondRetrainWanted(bool raised, UINT16 agentLinkStatus, UINT16 hubLinkStatus) {
  // Upper status bits are masked off: 0x0042 counts as 5 GT/s, while 0x0041 at either end asks for
  // the retrain.
  return raised && ((agentLinkStatus & kSpeedMask) != kDmiSpeed5000 || (hubLinkStatus & kSpeedMask) != kDmiSpeed5000);
}

}  // namespace agent_init
