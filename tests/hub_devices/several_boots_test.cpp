// Boots in a row on the same hardware: a LAN change that needs a reset takes effect through it,
// a management-controller table brought up to date by the later phase lets the next boot program
// the lanes, and ordinary boots repeat the same work.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/include/guids.h"
#include "tests/support/hub_fixture.h"

namespace {

using sim::hw::Dir;
using sim::hw::EndReason;
using sim::hw::Space;
using testsupport::Accesses;

// A sideband address carries the port number above bit 15, so 0xE90000 and everything up to
// 0xE9FFFF count for port 0xE9.
std::size_t SidebandWrites(const sim::session::BootOutcome& b, unsigned port) {
  std::size_t n = 0;
  for (const auto& r : b.trace)
    if (r.space == Space::Sideband && r.dir == Dir::Write && (r.address >> 16) == port) ++n;
  return n;
}

bool Installed(const sim::session::BootOutcome& b, const std::string& name) { return testsupport::FindPpi(b, name) != nullptr; }

// The mismatch flag of the boot's MgmtInitTableHob, or -1 without one.
int MgmtMismatch(const sim::session::BootOutcome& b) {
  // The size test guards the read of byte 28: a HOB of 28 bytes or fewer is passed over like one
  // with another GUID. The result -1 stays distinct from 0 (tables match) and 1 (mismatch).
  for (const auto& h : b.hobs)
    if (h.hasGuid && GuidEquals(h.guid, guids::kMgmtInitTableHobGuid) && h.bytes.size() > 28) return h.bytes[28];
  return -1;
}

// Shows that the LAN change cannot loop. Boot 1 sets the disable bit and ends in a reset, and boot
// 2 finds the bit as the policy wants it and runs to its end.
TEST(SeveralBoots, LanChangeResetsOnceThenFindsTheBitAsWanted) {
  const auto boot = testsupport::BootHub(
      {.overlay = R"({"hub": {"lan": {"word_5b54": "0x8000"}}})", .editPolicy = [](auto& p) { p.lan.Enable = 0; }, .boots = 2});
  const auto& first = boot.Outcome(0);
  const auto& second = boot.Outcome(1);
  ASSERT_EQ(first.end, EndReason::Reset) << first.endDetail;
  EXPECT_FALSE(Installed(first, "HubInitDonePpi"));
  ASSERT_EQ(second.end, EndReason::Completed) << second.endDetail;
  EXPECT_TRUE(Installed(second, "HubInitDonePpi"));
  // The bit survived the reset; the LAN step of boot 2 changes nothing and resets nothing.
  EXPECT_TRUE(Accesses(second.trace, Dir::Write, "mem:0xfed1f414/8").empty());
  // Together with the missing register write this proves that the second boot had nothing left to
  // do, not merely that it survived a reset.
  EXPECT_TRUE(second.producers["hub_reset_calls"].empty());
  EXPECT_NE(boot.Get("mem:0xfed1f414/8") & 0x20, 0u);
  // The controller is gone since the reset.
  EXPECT_EQ(boot.Get("cfg:00:19.0+0x00/16"), 0xFFFFu);
}

// The other direction: the hardware starts with the bit set and the policy, left as it is, wants
// the LAN. The controller reads the bit only at a reset, so it answers again after the first
// boot's reset.
TEST(SeveralBoots, LanReEnabledComesBackAfterItsReset) {
  const auto boot = testsupport::BootHub(
      {.overlay = R"({"hub": {"rcba": {"init": {"0x3414/8": "0x20"}}}})", .boots = 2});
  EXPECT_EQ(boot.Outcome(0).end, EndReason::Reset);
  EXPECT_EQ(boot.Outcome(1).end, EndReason::Completed) << boot.Outcome(1).endDetail;
  EXPECT_NE(boot.Get("cfg:00:19.0+0x00/16"), 0xFFFFu);
}

// secondMismatch is compared with the result of MgmtMismatch, so 0 also demands that the HOB
// exists.
struct MgmtCase {
  const char* what;
  bool laterPhase;
  int secondMismatch;
  bool secondProgramsLanes;
};
class SeveralBootsMgmt : public ::testing::TestWithParam<MgmtCase> {};

// The board's table identifier makes the first boot report a mismatch, and a boot with a mismatch
// writes nothing to sideband port 0xE9. Whether the second boot does depends only on the later
// phase having updated the table.
TEST_P(SeveralBootsMgmt, LanesWaitForTheControllerToBeBroughtUpToDate) {
  const MgmtCase& c = GetParam();
  const std::string overlay = std::string(R"({"hub": {"mgmt": {"table_id": "0x12345678"}}, "later_phase": {"updates_mgmt_table": )") +
                              (c.laterPhase ? "true" : "false") + "}}";
  const auto boot = testsupport::BootHub({.overlay = overlay, .boots = 2});
  const auto& first = boot.Outcome(0);
  const auto& second = boot.Outcome(1);
  ASSERT_EQ(first.end, EndReason::Completed) << first.endDetail;
  EXPECT_EQ(MgmtMismatch(first), 1);
  EXPECT_EQ(SidebandWrites(first, 0xE9), 0u);
  ASSERT_EQ(second.end, EndReason::Completed) << second.endDetail;
  EXPECT_EQ(MgmtMismatch(second), c.secondMismatch);
  EXPECT_EQ(SidebandWrites(second, 0xE9) > 0, c.secondProgramsLanes);
}

// With the update the flag goes from 1 to 0 and the lanes are programmed. Without it the second
// boot repeats the first, which shows that a further boot alone is not enough.
INSTANTIATE_TEST_SUITE_P(LaterPhase, SeveralBootsMgmt,
                         ::testing::Values(MgmtCase{"brings_it_up_to_date", true, 0, true},
                                           MgmtCase{"leaves_it", false, 1, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// Counts configuration writes to devices 20, 26 and 29, the USB controllers, in three boots. A
// count that changed would mean that one boot left state behind which altered the work of the
// next.
TEST(SeveralBoots, OrdinaryBootsRepeatTheSameUsbWork) {
  const auto boot = testsupport::BootHub({.boots = 3});
  std::vector<std::size_t> usbWrites;
  for (int i = 0; i < 3; ++i) {
    const auto& b = boot.Outcome(i);
    ASSERT_EQ(b.end, EndReason::Completed) << "boot " << i + 1 << ": " << b.endDetail;
    std::size_t n = 0;
    for (const auto& r : b.trace)
      if (r.dir == Dir::Write && r.space == Space::Cfg && (r.Loc().Device() == 20 || r.Loc().Device() == 29 || r.Loc().Device() == 26))
        ++n;
    usbWrites.push_back(n);
  }
  // Without this check three boots that wrote nothing would pass as equal.
  EXPECT_GT(usbWrites[0], 0u);
  EXPECT_EQ(usbWrites[1], usbWrites[0]);
  EXPECT_EQ(usbWrites[2], usbWrites[0]);
}

}  // namespace
