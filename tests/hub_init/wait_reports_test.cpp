// Every wait of a boot that runs out reports its own error status code, and a boot whose waits all
// end in time reports none of them. (The xHCI waits, which a default boot does not reach, and the
// DMI channels are checked where their steps are tested: tests/hub_usb, tests/hub_init.)
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "firmware/include/wait_status_codes.h"
#include "sim/report/expired_waits.h"
#include "sim/board/platform.h"
#include "sim/session/session.h"
#include "tests/support/sim_fixture.h"

namespace {

struct WaitCase {
  const char* what;
  const char* overlay;  // merged into the default board (USB on, so every hub wait is reached)
  EFI_STATUS_CODE_VALUE value;
  UINT32 instance;
};
class WaitReports : public ::testing::TestWithParam<WaitCase> {};

sim::session::BootOutcome BootDefaultWith(const std::string& overlay) {
  std::ifstream in(std::string(BRINGUP_SOURCE_DIR) + "/boards/default.jsonc");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto board = nlohmann::json::parse(text, nullptr, true, true);
  board.merge_patch(nlohmann::json::parse(overlay));
  auto platform = sim::board::LoadPlatform(board.dump(), "default with a fault");
  sim::session::Session session(*platform);
  return session.RunBoot();
}

TEST_P(WaitReports, TheWaitThatRunsOutReportsItsCode) {
  const auto& c = GetParam();
  const auto b = BootDefaultWith(std::string("{") + c.overlay + "}");
  ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
  std::vector<std::pair<EFI_STATUS_CODE_VALUE, UINT32>> expired;
  // The hub's and the board module's waits: the default board's preset search makes a recovery
  // wait of the graphics port run out on purpose (a candidate preset that fails the link).
  for (const auto& s : b.statusCodes)
    if (s.type == wait_codes::kWaitExpiredType && s.by != "AgentBringup") expired.push_back({s.value, s.instance});
  if (c.value == 0) {
    EXPECT_TRUE(expired.empty());
    return;
  }
  ASSERT_FALSE(expired.empty());
  for (const auto& e : expired) EXPECT_EQ(e, std::make_pair(c.value, c.instance));
  EXPECT_TRUE(sim::report::ExpiredWaitName(wait_codes::kWaitExpiredType, c.value));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitReports,
    ::testing::Values(WaitCase{"none", "", 0, 0},
                      WaitCase{"rtc_update", R"("cmos": {"update_stuck": true})", wait_codes::kRtcUpdate, 0},
                      WaitCase{"mgmt_never_ready", R"("hub": {"mgmt": {"never_ready": true}})", wait_codes::kMgmtReady, 0},
                      WaitCase{"ehci_1_reset", R"("hub": {"ehci": [{}, {"reset_stuck": true}]})", wait_codes::kEhciReset, 1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(WaitReports, AStuckSidebandMailboxReportsEveryOperationItStops) {
  const auto booted = testsupport::BootBoard(R"({"hub": {"sideband": {"stuck_busy": true}}})");
  const auto& b = booted.boots.at(0);
  ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
  auto expired = sim::report::ExpiredWaits(b.statusCodes);
  std::erase_if(expired, [](const auto& e) { return e.by == "AgentBringup"; });
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].value, wait_codes::kSidebandMailbox);
  EXPECT_GE(expired[0].count, 1u);
}

}  // namespace
