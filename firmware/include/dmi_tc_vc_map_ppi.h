// DmiTcVcMapPpi: the one record through which both ends of the DMI link agree on the channel
// layout. The hub module publishes it with its default contents at entry; the agent module edits
// it in place (channel enables, traffic classes of disabled channels) and then asks the hub module
// to program the hub end from the same record.
#pragma once
#include <cstddef>

#include "firmware/include/pi_base.h"

inline constexpr UINT32 kDmiTrafficClasses = 8;
inline constexpr UINT32 kDmiChannels = 4;
// Only this value counts as enabled in ChannelEnable.
inline constexpr UINT8 kDmiChannelEnabled = 1;

struct DmiChannelEntry {
  UINT8 ChannelEnable;  // 1 = the channel is in use
  UINT8 ChannelId;      // low 4 bits used
};
static_assert(sizeof(DmiChannelEntry) == 2);

struct DmiTcVcMapPpi {
  UINT32 TcChannel[kDmiTrafficClasses];   // for traffic class t, the channel index 0..3 carrying it
  DmiChannelEntry Channel[kDmiChannels];  // ChannelEnable[c], ChannelId[c], interleaved
};
static_assert(sizeof(DmiTcVcMapPpi) == 40);
static_assert(offsetof(DmiTcVcMapPpi, TcChannel) == 0);
static_assert(offsetof(DmiTcVcMapPpi, Channel) == 32);
static_assert(offsetof(DmiTcVcMapPpi, Channel[1].ChannelEnable) == 34);
static_assert(offsetof(DmiTcVcMapPpi, Channel[3].ChannelId) == 39);
