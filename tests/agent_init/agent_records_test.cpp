// The agent policy's revision gates, the GPIO sense values and the DMI channel decisions.
#include <gtest/gtest.h>

#include "firmware/agent_init/dmi_channel_rules.h"
#include "firmware/agent_init/gpio_sense_rules.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/agent_policy_revision.h"
#include "firmware/platform/processor.h"

using namespace agent_init;

// Each gate is probed just below its first revision, at it, and at both ends of the byte range.
// 0xFF has to pass because a gate has no upper limit: a later revision keeps everything that
// earlier ones added.
TEST(AgentPolicyRevision, EachGateOpensAtItsRevision) {
  const struct {
    bool (*gate)(UINT8);
    UINT8 first;
    const char* name;
  } gates[] = {
      {AgentRevisionHasHandOff, 2, "HandOff"},           {AgentRevisionHasSavedData, 2, "SavedData"},
      {AgentRevisionHasSlotReset, 3, "SlotReset"},       {AgentRevisionHasErrorThreshold, 3, "ErrorThreshold"},
      {AgentRevisionHasSelectedLane, 3, "SelectedLane"}, {AgentRevisionHasBundleSetting, 3, "BundleSetting"},
      {AgentRevisionHasPowerDown, 8, "PowerDown"},       {AgentRevisionHasControlBit, 11, "ControlBit"},
      {AgentRevisionHasIgdExtra, 12, "IgdExtra"},
  };
  for (const auto& g : gates) {
    // The subtraction is done in int, so the result is cast back to the gate's parameter type. The
    // smallest first revision is 2, so it cannot wrap below zero.
    EXPECT_FALSE(g.gate(UINT8(g.first - 1))) << g.name;
    EXPECT_TRUE(g.gate(g.first)) << g.name;
    EXPECT_TRUE(g.gate(0xFF)) << g.name;
    EXPECT_FALSE(g.gate(0)) << g.name;
  }
}

// The fields are filled with values that differ from the fallbacks, 9 against 4 and 3 against 8,
// so a value read too early would show. Each accessor takes the revision next to the record and
// decides by itself whether the field may be used.
TEST(AgentPolicyRevision, RevisionTwoHasNoSlotResetThresholdSelectedLaneOrBundles) {
  AgentPcieConfig c{};
  c.PegSearchErrorThreshold = 9;
  c.PegSelectedLaneEnable = 1;
  for (auto& b : c.PegBundleSetting) b = 3;
  PegSlotResetControl reset{};
  c.PegSlotReset = &reset;
  EXPECT_EQ(PegErrorThreshold(2, c), 4);
  EXPECT_EQ(PegBundleValue(2, c, 5), 8);
  EXPECT_EQ(PegSlotResetSource(2, c), nullptr);
  EXPECT_FALSE(PegSelectedLaneSet(2, c));
  EXPECT_EQ(PegErrorThreshold(3, c), 9);
  EXPECT_EQ(PegBundleValue(3, c, 5), 3);
  // The accessor returns the policy's own pointer, not a copy, hence the comparison by address.
  EXPECT_EQ(PegSlotResetSource(3, c), &reset);
  EXPECT_TRUE(PegSelectedLaneSet(3, c));
  c.PegSearchErrorThreshold = 0;
  EXPECT_EQ(PegErrorThreshold(12, c), 4) << "0 means 4";
  c.PegBundleSetting[1] = 0xF7;
  // 0xF7 & 0x0F is 7; the upper four bits of the byte are dropped.
  EXPECT_EQ(PegBundleValue(12, c, 1), 7) << "a four-bit field";
}

// Each pair of calls straddles one gate on the same record, so only the revision can explain the
// difference.
TEST(AgentPolicyRevision, FallbacksBelowEachGate) {
  AgentPcieConfig c{};
  c.HandOffByte = 0x5A;
  c.HandOffWord = 0x1234;
  c.PegPowerDownBundles[2] = 2;
  c.PegSetControlBit = 1;
  c.PegForceSearch = 1;
  PegSavedData saved{};
  c.PegSavedDataIn = &saved;
  EXPECT_EQ(AgentHandOffByte(1, c), 0);
  EXPECT_EQ(AgentHandOffWord(1, c), 0);
  EXPECT_EQ(AgentHandOffByte(2, c), 0x5A);
  EXPECT_EQ(AgentHandOffWord(2, c), 0x1234);
  // Null here means that there is no saved block, which MergeSavedData accepts as its source.
  EXPECT_EQ(PegSavedDataSource(1, c), nullptr);
  EXPECT_EQ(PegSavedDataSource(2, c), &saved);
  EXPECT_FALSE(PegForceSearchSet(1, c));
  EXPECT_TRUE(PegForceSearchSet(2, c));
  // Below revision 8 the request is 0xFF, the automatic setting, and not the 2 stored for the
  // port.
  EXPECT_EQ(PegPowerDownRequest(7, c, 2), 0xFF);
  EXPECT_EQ(PegPowerDownRequest(8, c, 2), 2);
  EXPECT_FALSE(PegControlBitSet(10, c));
  EXPECT_TRUE(PegControlBitSet(11, c));
  AgentGraphicsConfig g{};
  g.IgdExtraControl = 1;
  EXPECT_FALSE(IgdExtraControlSet(11, g));
  EXPECT_TRUE(IgdExtraControlSet(12, g));
}

// The number takes bits 6:0 and the polarity bit 7. GPIO 40 is 0x28, and active-high adds 0x80 to
// give 0xA8.
TEST(GpioSense, DescriptorsPackNumberAndPolarity) {
  EXPECT_EQ(PackGpioDescriptor({40, 1}), 0xA8);
  EXPECT_EQ(PackGpioDescriptor({40, 0}), 0x28);
  EXPECT_EQ(PackGpioDescriptor({5, 0xFE}), 0x05) << "only bit 0 of ActiveHigh";
  EXPECT_EQ(PackGpioDescriptor({0xC0, 0}), 0x40) << "a number above 127 cannot set the polarity bit";
}

// Where 32 GPIOs share a port, the number divided by 32 picks the port at 0x0C, 0x38 or 0x48 and
// the remainder is the bit: 40 gives the second port, bit 8. On the other layout each GPIO has a
// register at 0x100 plus 8 times its number, so 5 gives 0x128, and the level is bit 30.
TEST(GpioSense, LevelBitsOnBothLayouts) {
  const struct {
    UINT32 cls;
    UINT8 packed;
    UINT16 port;
    UINT8 bit;
  } cases[] = {
      {fwlib::CpuFamily306C0, 0xA8, 0x38, 8},   // GPIO 40 active-high
      {fwlib::CpuFamily306C0, 0x00, 0x0C, 0},   {fwlib::CpuFamily306C0, 31, 0x0C, 31},
      {fwlib::CpuFamily40660, 32, 0x38, 0},     {fwlib::CpuFamily40660, 63, 0x38, 31},
      {fwlib::CpuFamily306C0, 64, 0x48, 0},     {fwlib::CpuFamily306C0, 95, 0x48, 31},
      {fwlib::CpuFamily40650, 5, 0x128, 30},    // its own register per GPIO
      {fwlib::CpuFamily40650, 0x85, 0x128, 30}, // the polarity bit is no part of the number
      {fwlib::CpuFamily40650, 0, 0x100, 30},
  };
  for (const auto& c : cases) {
    const GpioLevelBit l = GpioLevelLocation(c.cls, c.packed);
    EXPECT_EQ(l.PortOffset, c.port) << std::hex << c.cls << " " << int(c.packed);
    EXPECT_EQ(l.Bit, c.bit) << std::hex << c.cls << " " << int(c.packed);
  }
}

// The result is 1 when the level bit agrees with bit 7 of the packed descriptor. The last two
// cases set and clear bit 30 alone, to show that no other bit of the port matters.
TEST(GpioSense, ActiveLevelByPolarity) {
  EXPECT_EQ(GpioActiveFromLevel(1u << 8, 8, 0xA8), 1);
  EXPECT_EQ(GpioActiveFromLevel(0, 8, 0xA8), 0);
  EXPECT_EQ(GpioActiveFromLevel(0, 8, 0x28), 1) << "active-low reading 0 is active";
  EXPECT_EQ(GpioActiveFromLevel(~0u, 30, 0x05), 0);
  EXPECT_EQ(GpioActiveFromLevel(~(1u << 30), 30, 0x05), 1);
}

// Shifting a 32-bit value by 36 is undefined in C++, so a bit index of 32 or more has to be
// answered as low without a shift.
TEST(GpioSense, NumbersBeyondTheLastLevelPortReadLow) {
  // GPIO 100 on the 32-GPIOs-per-port layout would be bit 36 of a 32-bit port.
  const GpioLevelBit l = GpioLevelLocation(fwlib::CpuFamily306C0, 100);
  EXPECT_EQ(l.PortOffset, 0x48);
  EXPECT_GE(l.Bit, 32);
  EXPECT_EQ(GpioActiveFromLevel(~0u, l.Bit, 100 | kPackedGpioActiveHigh), 0);
  EXPECT_EQ(GpioActiveFromLevel(~0u, l.Bit, 100), 1) << "low, seen through an active-low descriptor";
}

namespace {

// The hub's map as it publishes it.
DmiTcVcMapPpi HubDefaultMap() {
  DmiTcVcMapPpi m{};
  // The index is the traffic class and the value its channel: class 7 goes to channel 3, and
  // classes 0 and 3 to 6 share channel 0.
  const UINT32 tc[] = {0, 1, 2, 0, 0, 0, 0, 3};
  for (UINT32 t = 0; t < kDmiTrafficClasses; ++t) m.TcChannel[t] = tc[t];
  const UINT8 ids[] = {0, 1, 2, 7};
  // The enable comes first, then the ID. Channel 3 carries ID 7, so index and ID must not be mixed
  // up.
  for (UINT32 c = 0; c < kDmiChannels; ++c) m.Channel[c] = {1, ids[c]};
  return m;
}

AgentPcieConfig Enables(UINT8 c1, UINT8 c2, UINT8 c3) {
  AgentPcieConfig p{};
  p.DmiChannel1Enable = c1;
  p.DmiChannel2Enable = c2;
  p.DmiChannel3Enable = c3;
  return p;
}

}  // namespace

// A channel's bitmap has one bit for each class mapped to it: classes 0, 3, 4, 5 and 6 give 0x79.
// The control value adds the enable in bit 31 and the ID from bit 24, so channel 3 gives
// 0x87000080.
TEST(DmiChannels, DefaultMapWithAllEnablesGivesTheFourBitmapsAndIds) {
  DmiTcVcMapPpi m = HubDefaultMap();
  ApplyDmiChannelEnables(m, Enables(1, 1, 1));
  const UINT8 bitmaps[] = {0x79, 0x02, 0x04, 0x80};
  const UINT32 ids[] = {0, 1, 2, 7};
  for (UINT32 c = 0; c < kDmiChannels; ++c) {
    EXPECT_EQ(DmiChannelBitmap(m, c), bitmaps[c]) << c;
    EXPECT_EQ(DmiChannelControlValue(m, c), 0x80000000u | ids[c] << 24 | bitmaps[c]) << c;
  }
  // The result is 1 although three channels beyond channel 0 are on; the next test shows that it
  // drops to 0 when channel 1 is off.
  EXPECT_EQ(DmiExtraChannelCount(m), 1);
}

// Class 1 moves to channel 0, whose bitmap grows from 0x79 to 0x7B, while channel 1 is left with
// none. No class may stay on a disabled channel.
TEST(DmiChannels, ADisabledChannelGivesItsClassesToChannelZero) {
  DmiTcVcMapPpi m = HubDefaultMap();
  ApplyDmiChannelEnables(m, Enables(0, 1, 1));
  EXPECT_EQ(m.Channel[1].ChannelEnable, 0);
  EXPECT_EQ(m.TcChannel[1], 0u);
  EXPECT_EQ(DmiChannelBitmap(m, 0), 0x7B);
  EXPECT_EQ(DmiChannelBitmap(m, 1), 0x00);
  EXPECT_EQ(DmiExtraChannelCount(m), 0);
  // An enable of 2 is no "0": the class stays, although the channel does not count as enabled.
  DmiTcVcMapPpi n = HubDefaultMap();
  ApplyDmiChannelEnables(n, Enables(2, 1, 1));
  EXPECT_EQ(n.TcChannel[1], 1u);
  EXPECT_EQ(DmiExtraChannelCount(n), 0);
}

// ID 0xF is cut to 7, so it cannot spill into bit 27 of the control value. Class 6 points at
// channel 9, which does not exist, so bit 6 is missing from the union: 0xBF.
TEST(DmiChannels, TheChannelIdIsThreeBitsAndAStrayClassIsInNoBitmap) {
  DmiTcVcMapPpi m = HubDefaultMap();
  m.Channel[3].ChannelId = 0xF;
  m.TcChannel[6] = 9;
  EXPECT_EQ(DmiChannelControlValue(m, 3), 0x87000080u);
  UINT8 all = 0;
  for (UINT32 c = 0; c < kDmiChannels; ++c) all |= DmiChannelBitmap(m, c);
  EXPECT_EQ(all, 0xBF);
}

// A raise needs the policy, the hub's speed limit and the fuse to agree, and each refusal changes
// just one of them. A second retrain needs the first argument true and at least one end whose low
// four bits are not 2; 0x0802 and 0x1002 both count as 2.
TEST(DmiLinkSpeed, RaiseAndSecondRetrainDecisions) {
  EXPECT_TRUE(DmiRaiseWanted(1, 2, 0));
  EXPECT_FALSE(DmiRaiseWanted(0, 2, 0)) << "policy says no";
  EXPECT_FALSE(DmiRaiseWanted(1, 0xF1, 0)) << "the hub allows 2.5 GT/s only (bits 3:0)";
  EXPECT_FALSE(DmiRaiseWanted(1, 2, 1u << 22)) << "the processor's fuse";
  EXPECT_TRUE(DmiRaiseWanted(1, 2, ~(1u << 22)));
  EXPECT_FALSE(DmiSecondRetrainWanted(false, 1, 1));
  EXPECT_FALSE(DmiSecondRetrainWanted(true, 0x0802, 0x1002)) << "both ends at 5 GT/s";
  EXPECT_TRUE(DmiSecondRetrainWanted(true, 0x0001, 0x0002));
  EXPECT_TRUE(DmiSecondRetrainWanted(true, 0x0002, 0x0001));
}

TEST(AgentDataHob, LengthAndTheFieldsTheLaterPhaseReads) {
  // The layout is pinned where it is declared; here only what the consumer keys on.
  EXPECT_EQ(kAgentDataHobLength, 0x84);
  EXPECT_EQ(sizeof(AgentDataHob), 0x84u);
  EXPECT_EQ(kPackedGpioSensed, 3u);
  // The sensed descriptor is the last of the four packed bytes, so the array itself begins at
  // 0x79.
  EXPECT_EQ(offsetof(AgentDataHob, PackedGpio) + kPackedGpioSensed, 0x7Cu);
}
