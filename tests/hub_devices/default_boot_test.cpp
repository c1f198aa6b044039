// A default boot with the hub policy the board module builds from the default board's setup:
// every step of the device settings, LAN, thermal, interrupt-controller and USB work leaves its
// mark, in the order of the policy sequence.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/foundation/module_table.h"
#include "sim/report/report.h"
#include "tests/support/hub_fixture.h"

namespace {

using sim::hw::Dir;
using testsupport::FirstIndex;

TEST(DefaultBoot, EveryStepAtWorkInItsOrder) {
  const auto boot = testsupport::BootHub({});
  const auto& b = boot.Outcome();
  ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
  const auto& t = b.trace;
  // One mark of each step, in the sequence's order: LAN (the region test), device settings,
  // thermal, interrupt controller, USB (the function-disable write-back).
  const std::vector<std::size_t> marks = {
      FirstIndex(t, Dir::Read, "mem:0xfed1f414/8"),   FirstIndex(t, Dir::Write, "cfg:00:1f.0+0xac/32"),
      FirstIndex(t, Dir::Write, "cfg:00:1f.6+0x40/32"), FirstIndex(t, Dir::Write, "mem:0xfed1f1fe/16"),
      FirstIndex(t, Dir::Write, "mem:0xfed1f418/32")};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    ASSERT_NE(marks[i], std::string::npos) << "step " << i;
    if (i) EXPECT_LT(marks[i - 1], marks[i]) << "step " << i;
  }
  // Root port 3 was at the first generation and is set back to the second.
  EXPECT_EQ(boot.Get("cfg:00:1c.3+0x70/16") & 0xF, 2u);
  EXPECT_EQ(boot.Get("mem:0xfed1f404/32"), 0x80u);
  EXPECT_EQ(boot.Get("mem:0xfed00010/32") & 1, 1u);
  EXPECT_EQ(boot.Get("mem:0xfed1f1fe/16") & 0x1FF, 0x100u);
  // USB: both EHCI controllers and the xHCI controller stay on; every routable port on xHCI.
  EXPECT_EQ(boot.Get("mem:0xfed1f418/32") & (1u << 27 | 1u << 15 | 1u << 13), 0u);
  EXPECT_EQ(boot.Get("cfg:00:14.0+0xd0/32"), 0x7FFFu);
  EXPECT_EQ(boot.Get("cfg:00:14.0+0xd8/32"), 0x3Fu);
  EXPECT_EQ(boot.Get("cfg:00:14.0+0x10/32") & ~0xFu, 0u);
  bool done = false;
  for (const auto& p : b.ppis) done |= p.name == "HubInitDonePpi";
  EXPECT_TRUE(done);
}

TEST(DefaultBoot, ReportListsNoResetAndTheUsbWindowsAreGone) {
  const auto boot = testsupport::BootHub({});
  const auto json = sim::report::BootJson(boot.Outcome());
  EXPECT_TRUE(json["producers"]["hub_reset_calls"].empty());
  std::ostringstream text;
  sim::report::WriteText(text, "default", boot.run.boots);
  EXPECT_NE(text.str().find("cfg:00:14.0+0x0d0/32"), std::string::npos);
}

// With the board module in the build, the default board's setup reaches these steps through it.
TEST(DefaultBoot, BoardModuleBuildsThePolicyThatTurnsUsbOn) {
  bool haveBoard = false;
  for (const auto& m : sim::foundation::FirmwareModules()) haveBoard |= m.name == "BoardEarly";
  if (!haveBoard) GTEST_SKIP() << "BoardEarly is not in this build";
  const auto run = testsupport::BootBoard("{}", 2);
  for (const auto& b : run.boots) {
    ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
    EXPECT_EQ(testsupport::Accesses(b.trace, Dir::Write, "mem:0xfed1f418/32").size(), 1u);
    EXPECT_FALSE(testsupport::Accesses(b.trace, Dir::Write, "cfg:00:14.0+0xd0/32").empty());
  }
}

}  // namespace
