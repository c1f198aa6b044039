// Whole boots of the default board: the hub module's first part at work, and what the reports
// show of it.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/foundation/module_table.h"
#include "sim/report/report.h"
#include "tests/support/hub_fixture.h"

namespace hubtest {
using namespace testsupport;  // the hub fixture and its queries
namespace {

TEST(DefaultBoard, EveryTableOfItsHubIsApplied) {
  const HubBoot boot = BootHub({.usbOn = false});
  const auto& b = boot.Outcome();
  ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
  const auto ops = SidebandOps(b);
  // Series 1, revision 0x05 (class 3): lane table L2, SATA S1, S2, S3, S4.
  EXPECT_EQ(Writes(ops, 0xE9).size(), 36u);
  EXPECT_EQ(Writes(ops, 0xEA).size(), 115u);
  for (const auto& op : ops) EXPECT_FALSE(op.error) << std::hex << op.address;
  EXPECT_EQ(boot.Get("cfg:00:1f.2+0x92/8"), 0x3Fu);
  EXPECT_NE(FindPpi(b, "HubInitDonePpi"), nullptr);
}

TEST(DefaultBoard, ReportShowsTheMapAndTheHandOffBlock) {
  const HubBoot boot = BootHub({.usbOn = false});
  const auto json = sim::report::BootJson(boot.Outcome());
  EXPECT_EQ(json["records"]["DmiTcVcMapPpi"]["ChannelEnable"], nlohmann::ordered_json({1, 1, 1, 1}));
  bool hob = false;
  for (const auto& h : json["hobs"])
    if (h["name"] == "MgmtInitTableHob") {
      hob = true;
      EXPECT_EQ(h["decoded"]["TableLength"], 271);
      EXPECT_EQ(h["decoded"]["Mismatch"], 0);
      EXPECT_FALSE(h["data"].get<std::string>().empty());
    }
  EXPECT_TRUE(hob);
  // Sideband registers the lane tables reached are among the written locations.
  bool sideband = false;
  for (const auto& w : json["writes"]) sideband |= w["loc"] == "sb:0xe9:0x31cc";
  EXPECT_TRUE(sideband);

  std::ostringstream text;
  sim::report::WriteText(text, "default", boot.run.boots);
  EXPECT_NE(text.str().find("MgmtInitTableHob.TableLength"), std::string::npos);
  EXPECT_NE(text.str().find("DmiTcVcMapPpi.ChannelId[3]"), std::string::npos);
}

// With the board module in the build, the default board boots it and then this module's work.
TEST(DefaultBoard, BoardModuleThenHubModule) {
  bool haveBoard = false;
  for (const auto& m : sim::foundation::FirmwareModules()) haveBoard |= m.name == "BoardEarly";
  if (!haveBoard) GTEST_SKIP() << "BoardEarly is not in this build";
  const auto run = testsupport::BootBoard();
  const auto& b = run.boots.at(0);
  ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
  const auto ops = SidebandOps(b);
  EXPECT_EQ(Writes(ops, 0xE9).size(), 36u);
  // The SATA tables, and the tuning rows of whatever the board module's policy enables.
  EXPECT_GE(Writes(ops, 0xEA).size(), 115u);
  for (const auto& op : ops) EXPECT_FALSE(op.error) << std::hex << op.address;
  EXPECT_NE(FindPpi(b, "HubInitDonePpi"), nullptr);
  std::size_t hobs = 0;
  for (const auto& h : b.hobs) hobs += h.name == "MgmtInitTableHob";
  EXPECT_EQ(hobs, 1u);
}

}  // namespace
}  // namespace hubtest
