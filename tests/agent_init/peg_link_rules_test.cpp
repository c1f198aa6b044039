// The port step's link bookkeeping and programmed values: the masks of the link waits, the
// LinkDownMask for the next boot, speed and width of a root port, the probe's coefficient rule
// and the lane equalization words of every layout.
#include <gtest/gtest.h>

#include "firmware/agent_init/graphics_port/peg_link_rules.h"
#include "firmware/platform/processor.h"

using namespace agent_init;

// Checks the link rules as plain functions of masks, tables and register words. In the masks, bits
// 0 to 2 stand for ports 0:1.0 to 0:1.2 and bits 3 to 7 for no port. A skip mask saved by an
// earlier boot and the ports absent from the layout decide which ports are polled and when the
// wait ends; the ports seen up then give the mask for the next boot. The remaining tests cover
// speed and width fields, the probe's coefficient rule and the equalization words per layout.
TEST(PortLinkWait, SkipMaskTrustsTheSavedBlockOnlyOnResumeOrQuery) {
  EXPECT_EQ(WaitSkipMask(false, true, 0xFE), 0) << "a normal boot trusts nothing";
  EXPECT_EQ(WaitSkipMask(true, false, 0xFE), 0) << "no valid saved block";
  EXPECT_EQ(WaitSkipMask(true, true, 0xFE), 0xFE);
  EXPECT_EQ(WaitSkipMask(true, true, 0), 0xF8) << "a zero mask still skips the ports that do not exist";
  // Clearing needs all three: the first two conditions and a nonzero mask, as a zero mask has
  // nothing to clear.
  EXPECT_TRUE(ClearSavedMaskBeforeRetrain(true, true, 0xFA));
  EXPECT_FALSE(ClearSavedMaskBeforeRetrain(true, true, 0));
  EXPECT_FALSE(ClearSavedMaskBeforeRetrain(false, true, 0xFA));
  EXPECT_FALSE(ClearSavedMaskBeforeRetrain(true, false, 0xFA));
}

TEST(PortLinkWait, AbsentPortsByLayout) {
  // One x16 link gives all lanes to 0:1.0, so bits 1 and 2 are absent. Two x8 links leave out only
  // 0:1.2.
  EXPECT_EQ(WaitAbsentMask(LaneLayout::X16), 0x06);
  EXPECT_EQ(WaitAbsentMask(LaneLayout::X8X8), 0x04);
  EXPECT_EQ(WaitAbsentMask(LaneLayout::X8X4X4), 0x00);
  EXPECT_EQ(WaitAbsentMask(LaneLayout::Other1), 0x00);
}

// The wait's loop over these rules, as the port step runs it, with links that come up at once.
namespace {
struct WaitOutcome {
  UINT32 polls;
  UINT8 linkDownMask;
};
WaitOutcome RunWait(UINT8 absent, UINT8 skip, UINT8 linksUp) {
  UINT8 up = 0;
  UINT32 polls = 0;
  // Counts the polls that did not finish the wait: 0 means the first poll was enough, 100 that the
  // bound ran out.
  for (; polls < 100; ++polls) {
    // A link counts only while its port is still polled, so an absent or skipped port is not
    // recorded as up even if its bit is in linksUp.
    up |= UINT8(PortsToPoll(absent, up, skip) & linksUp);
    if (PortWaitComplete(absent, up, skip)) break;
  }
  return {polls, LinkDownMaskAfterWait(up)};
}
}  // namespace

TEST(PortLinkWait, ANormalBootWaitsTheFullBoundAndLeavesTheMaskOfPortsSeenDown) {
  // Up and absent together give 0x01 | 0x06 = 0x07, which never fills the eight bits, so the loop
  // runs to its bound although the one existing port is up.
  const WaitOutcome w = RunWait(WaitAbsentMask(LaneLayout::X16), WaitSkipMask(false, false, 0), 0x1);
  EXPECT_EQ(w.polls, 100u) << "without a skip mask bits 3..7 stay clear";
  EXPECT_EQ(w.linkDownMask, 0xFE) << "only 0:1.0 had a link";
}

TEST(PortLinkWait, AResumeEndsAsSoonAsTheTrustedPortsAreUp) {
  // Here 0xFE from the saved mask and 0x01 from the link make 0xFF at the first poll.
  const WaitOutcome w = RunWait(WaitAbsentMask(LaneLayout::X16), WaitSkipMask(true, true, 0xFE), 0x1);
  EXPECT_EQ(w.polls, 0u) << "0:1.0 up at the first poll ends it";
  EXPECT_EQ(w.linkDownMask, 0xFE);

  // 0xFC | 0x01 = 0xFD: bit 1 stays open, since its port is neither skipped nor up.
  const WaitOutcome down = RunWait(0, WaitSkipMask(true, true, 0xFC), 0x1);
  EXPECT_EQ(down.polls, 100u) << "0:1.1 was up last boot and is waited for";
  EXPECT_EQ(down.linkDownMask, 0xFE);

  const WaitOutcome skipped = RunWait(0, WaitSkipMask(true, true, 0xFF), 0);
  EXPECT_EQ(skipped.polls, 0u) << "no port had a link: nothing to wait for";
  EXPECT_EQ(PortsToPoll(0, 0, 0xFF), 0);
}

TEST(PortLinkWait, PollsOnlyPortsNotYetAccountedFor) {
  EXPECT_EQ(PortsToPoll(0, 0, 0), 0x7);
  EXPECT_EQ(PortsToPoll(0x06, 0, 0), 0x1);
  // Port 0 is up and port 2 is skipped, which leaves bit 1.
  EXPECT_EQ(PortsToPoll(0, 0x1, 0x4), 0x2);
  EXPECT_EQ(PortsToPoll(0, 0, 0xF8), 0x7) << "bits 3..7 are not ports";
}

TEST(LinkDownMask, FromThePendingBitsAtTheEndOfThePortStep) {
  // Bits 3 to 7 are set whatever is pending, so the next boot does not wait for ports that do not
  // exist.
  EXPECT_EQ(LinkDownMaskFromPending(0x0), 0xF8);
  EXPECT_EQ(LinkDownMaskFromPending(0x6), 0xFE) << "only 0:1.0 negotiated its channel";
  EXPECT_EQ(LinkDownMaskFromPending(0x7), 0xFF);
  EXPECT_EQ(LinkDownMaskFromPending(0xF0), 0xF8) << "only bits 0..2 are ports";
}

TEST(PortSpeedAndWidth, SpeedLimitsAndTheCapabilitiesWord) {
  EXPECT_EQ(PortTargetSpeed(0, 3, true), 3) << "automatic keeps what the port advertises";
  EXPECT_EQ(PortTargetSpeed(0, 3, false), 2);
  EXPECT_EQ(PortTargetSpeed(3, 3, false), 2) << "no 8 GT/s fuse with PegMaxLinkSpeed 3";
  EXPECT_EQ(PortTargetSpeed(1, 3, true), 1);
  // An explicit limit is used as it is, even above the advertised speed; the missing fuse only
  // caps the result at 2.
  EXPECT_EQ(PortTargetSpeed(2, 1, false), 2);
  EXPECT_EQ(LinkCapabilitiesValue(0xFFFFFFFF, 16, 3), 0xFFFFFC00u | 16u << 4 | 3u);
  // Speed is bits 3:0 and width bits 9:4. The old 0x103 is replaced by 0x082, giving 0x12345082.
  EXPECT_EQ(LinkCapabilitiesValue(0x12345103, 8, 2), 0x12345000u | 8u << 4 | 2u);
  EXPECT_EQ(LinkCapabilitiesValue(0, 0x7F, 0x13), 0x3Fu << 4 | 3u) << "fields cut to their bits";
}

TEST(ProbeCoefficients, ForcedOnEightGigaTransferDevicesOfTheRightParts) {
  // For this family the second argument has to reach 2, whereas 40660 passes with 0 and 40650
  // fails even with 5. The last argument is the device's speed.
  EXPECT_TRUE(ForceCoefficientsAtProbe(fwlib::CpuFamily306C0, 2, 3));
  EXPECT_FALSE(ForceCoefficientsAtProbe(fwlib::CpuFamily306C0, 1, 3));
  EXPECT_TRUE(ForceCoefficientsAtProbe(fwlib::CpuFamily40660, 0, 3));
  EXPECT_FALSE(ForceCoefficientsAtProbe(fwlib::CpuFamily40660, 0, 2)) << "a 5 GT/s device";
  EXPECT_FALSE(ForceCoefficientsAtProbe(fwlib::CpuFamily40650, 5, 3));
}

namespace {
AgentPcieConfig Tables() {
  AgentPcieConfig c{};
  for (UINT32 l = 0; l < kPegLanes; ++l) {
    // The presets repeat after ten lanes and the hints after seven, so no two of the sixteen lanes
    // share all values and a swapped lane or table shows up.
    c.PegRootPortPreset[l] = UINT8(l % 10);
    c.PegEndpointPreset[l] = UINT8(9 - l % 10);
    c.PegEndpointHint[l] = UINT8(l % 7);
  }
  return c;
}
}  // namespace

TEST(LaneEqualization, TheWordOfALanePair) {
  const AgentPcieConfig c = Tables();
  // Lanes 2 and 3: RP 2, 3; EP 7, 6; H 2, 3.
  EXPECT_EQ(LaneEqualizationValue(c, 1), 2u | 7u << 8 | 2u << 12 | 3u << 16 | 6u << 24 | 3u << 28);
  EXPECT_EQ(LaneEqualizationValue(c, 1) & kLaneEqualizationKeep, 0u) << "never touches the kept bits";
  EXPECT_EQ(kLaneEqualizationKeep, 0x80F080F0u);
}

TEST(LaneEqualization, RegistersOfEveryLayout) {
  const AgentPcieConfig c = Tables();
  // One array serves all layouts in turn, so the count is asserted before the entries are read.
  LaneEqualizationWrite w[kLaneEqualizationWrites];
  ASSERT_EQ(LaneEqualizationPlan(LaneLayout::X16, c, w), 8u);
  EXPECT_EQ(w[0].Function, 0);
  EXPECT_EQ(w[0].Register, 0xDA0u);
  EXPECT_EQ(w[7].Register, 0xDBCu);
  EXPECT_EQ(w[7].Or, LaneEqualizationValue(c, 7));
  EXPECT_EQ(w[3].And, 0x80F080F0u);

  ASSERT_EQ(LaneEqualizationPlan(LaneLayout::X8X8, c, w), 8u);
  EXPECT_EQ(w[3].Function, 0);
  EXPECT_EQ(w[3].Register, 0xDACu);
  EXPECT_EQ(w[4].Function, 1);
  EXPECT_EQ(w[4].Register, 0xDA0u) << "lanes 8 and 9 in 0:1.1's first register";
  // The register restarts with the function, but the value still follows the physical lane pair:
  // pair 4 is lanes 8 and 9.
  EXPECT_EQ(w[4].Or, LaneEqualizationValue(c, 4));
  EXPECT_EQ(w[7].Register, 0xDACu);

  ASSERT_EQ(LaneEqualizationPlan(LaneLayout::X8X4X4, c, w), 8u);
  EXPECT_EQ(w[4].Function, 1);
  EXPECT_EQ(w[5].Register, 0xDA4u);
  EXPECT_EQ(w[5].Or, LaneEqualizationValue(c, 5));
  EXPECT_EQ(w[6].Function, 2);
  EXPECT_EQ(w[6].Register, 0xDA0u) << "lanes 12 and 13 in 0:1.2's first register";
  EXPECT_EQ(w[7].Register, 0xDA4u);
  EXPECT_EQ(w[7].Or, LaneEqualizationValue(c, 7));

  EXPECT_EQ(LaneEqualizationPlan(LaneLayout::Other1, c, w), 0u) << "layout 1 writes no register";
}

TEST(LinkStatus, WidthSpeedAndTraining) {
  // Width is bits 9:4 and speed bits 3:0, so 0x103 reads as x16 at speed 3. Training is bit 11,
  // set in 0x0881 and clear in 0x1103.
  EXPECT_EQ(LinkWidthFromStatus(0x1103), 16);
  EXPECT_EQ(LinkSpeedFromStatus(0x1103), 3);
  EXPECT_FALSE(LinkTrainingFromStatus(0x1103));
  EXPECT_TRUE(LinkTrainingFromStatus(0x0881));
  EXPECT_EQ(LinkWidthFromStatus(0xFFFF), 63);
  EXPECT_EQ(LinkSpeedFromStatus(0xFFFF), 15);
}
