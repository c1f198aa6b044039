// The waits that ran out, as the reports show them: the decoder names the error codes of the
// waits and nothing else, repeats count together, and the text and JSON reports list them.
#include <gtest/gtest.h>

#include <sstream>

#include "firmware/include/wait_status_codes.h"
#include "sim/report/expired_waits.h"
#include "sim/report/report.h"

using namespace sim;

namespace {
foundation::StatusCodeRecord Code(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance = 0,
                                  std::uint64_t atNs = 0) {
  return {type, value, instance, "HubBringup", atNs};
}
}  // namespace

TEST(ExpiredWaits, OnlyTheWaitsErrorCodesAreNamed) {
  // The values as docs/waits.md gives them.
  EXPECT_EQ(report::ExpiredWaitName(0x40000002, 0x00068101), "RTC update in progress (BoardEarly)");
  EXPECT_EQ(report::ExpiredWaitName(0x40000002, 0x00068103), "management controller ready (HubBringup)");
  EXPECT_EQ(report::ExpiredWaitName(0x40000002, 0x00068107), "xHCI controller halt (HubBringup)");
  // The range is closed at both ends: seven codes, 0x00068101 to 0x00068107, have names, and the
  // checks after the loop hold its two direct neighbours to having none.
  for (EFI_STATUS_CODE_VALUE v = 0x00068101; v <= 0x00068107; ++v) EXPECT_TRUE(report::ExpiredWaitName(0x40000002, v)) << v;
  EXPECT_FALSE(report::ExpiredWaitName(0x40000002, 0x00068108));
  EXPECT_FALSE(report::ExpiredWaitName(0x40000002, 0x00068100));
  // The board module's progress codes, and a wait's value under another type, are no waits.
  EXPECT_FALSE(report::ExpiredWaitName(EFI_PROGRESS_CODE, 0x00068000));
  EXPECT_FALSE(report::ExpiredWaitName(EFI_PROGRESS_CODE, 0x00068103));
  // EFI_ERROR_CODE is 2, while the waits are reported as 0x40000002 with a severity in the upper
  // bits, so the whole type word has to match and not just its low part.
  EXPECT_FALSE(report::ExpiredWaitName(EFI_ERROR_CODE, 0x00068103));
}

TEST(ExpiredWaits, TheGraphicsPortsWaitsAreNamed) {
  EXPECT_EQ(report::ExpiredWaitName(0x40000002, 0x00068B10), "graphics-port link equalization (AgentBringup)");
  EXPECT_EQ(report::ExpiredWaitName(0x40000002, 0x00068B15), "graphics-port trusted links on resume (AgentBringup)");
  // A second block of six codes, apart from the first one; the code right after its end must stay
  // unnamed.
  for (EFI_STATUS_CODE_VALUE v = 0x00068B10; v <= 0x00068B15; ++v) EXPECT_TRUE(report::ExpiredWaitName(0x40000002, v)) << v;
  EXPECT_FALSE(report::ExpiredWaitName(0x40000002, 0x00068B16));
}

TEST(ExpiredWaits, RepeatsOfOneWaitAndInstanceCountTogetherInFirstOrder) {
  // Five records make three rows. The progress code drops out, the mailbox records at 10 and 30
  // merge into a count of 2 that keeps the earlier time, and the two EHCI resets stay apart
  // because their instances differ. Instance 1 comes before 0 since rows follow first appearance,
  // not a sort.
  const std::vector<foundation::StatusCodeRecord> codes = {
      Code(EFI_PROGRESS_CODE, 0x00068000),
      Code(wait_codes::kWaitExpiredType, wait_codes::kSidebandMailbox, 0, 10),
      Code(wait_codes::kWaitExpiredType, wait_codes::kEhciReset, 1, 20),
      Code(wait_codes::kWaitExpiredType, wait_codes::kSidebandMailbox, 0, 30),
      Code(wait_codes::kWaitExpiredType, wait_codes::kEhciReset, 0, 40),
  };
  const auto e = report::ExpiredWaits(codes);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].value, wait_codes::kSidebandMailbox);
  EXPECT_EQ(e[0].count, 2u);
  EXPECT_EQ(e[0].firstNs, 10u);
  EXPECT_EQ(e[1].instance, 1u);
  EXPECT_EQ(e[2].instance, 0u);
  const auto j = report::ExpiredWaitsJson(codes, 0);
  ASSERT_EQ(j.size(), 3u);
  // The value is a string of eight hex digits, while the count stays a number.
  EXPECT_EQ(j[0]["value"], "0x00068102");
  EXPECT_EQ(j[0]["count"], 2);
}

TEST(ExpiredWaits, TheReportsShowThemAsErrors) {
  session::BootOutcome b;
  b.index = 1;
  // One progress code and one wait, so a count of 1 in the heading also shows that the progress
  // code was not taken for a wait.
  b.statusCodes = {Code(EFI_PROGRESS_CODE, 0x00068000), Code(wait_codes::kWaitExpiredType, wait_codes::kMgmtReady, 0, 5000)};
  std::ostringstream text;
  report::WriteText(text, "board", {b});
  EXPECT_NE(text.str().find("ERROR: waits that ran out (1)"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("ERROR  management controller ready (HubBringup)  value 0x00068103"), std::string::npos);
  // The progress code's line is not marked.
  const auto progress = text.str().find("value 0x00068000");
  ASSERT_NE(progress, std::string::npos);
  EXPECT_EQ(text.str().substr(progress, text.str().find('\n', progress) - progress).find("ERROR"), std::string::npos);
  // The JSON report is made from the same boot and must leave the progress code out of this list
  // as well.
  const auto json = report::BootJson(b);
  ASSERT_EQ(json["waits_ran_out"].size(), 1u);
  EXPECT_EQ(json["waits_ran_out"][0]["wait"], "management controller ready (HubBringup)");
}
