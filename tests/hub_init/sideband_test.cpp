// The sideband mailbox protocol as the firmware drives it, and its bounds.
#include <gtest/gtest.h>

#include "firmware/hub_init/sideband.h"
#include "tests/support/hub_fixture.h"

namespace hubtest {
using namespace testsupport;  // the hub fixture and its queries
namespace {

using sim::hw::Dir;

// Byte-wide view of the command register, whose reads the timeout test counts as polls; the
// commands themselves are written 16 bits wide at the same address.
constexpr const char* kCommand = "mem:0xfed1e338/8";

class Sideband : public ::testing::Test {
 protected:
  // Run this first in each test, because fx_ is null until then. Call it once only: a second call
  // would build its new fixture while the old one still lives.
  void Start(const std::string& overlay = "{}") {
    fx_ = std::make_unique<testsupport::MachineFixture>(overlay);
    OpenHubWindows(*fx_);
  }
  std::unique_ptr<testsupport::MachineFixture> fx_;
};

TEST_F(Sideband, ReadAndAndThenOrReachTheSidebandSpace) {
  // The top byte of a sideband address selects the port and the low 16 bits the register, so
  // 0xEA002554 is sb:0xea:0x2554.
  Start(R"({"init": {"sb:0xea:0x2554": "0x12345678"}})");
  std::uint32_t data = 0;
  // Starts as a non-success value, so EFI_SUCCESS below has to come from the call.
  EFI_STATUS status = 1;
  const auto trace = fx_->Run([&] { status = hub_init::SidebandRead(kHubRcba, 0xEA002554, &data); });
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(data, 0x12345678u);
  // The read command: address, opcode 0x06, all byte enables, then start.
  const auto address = testsupport::Accesses(trace, Dir::Write, "mem:0xfed1e330/32");
  ASSERT_EQ(address.size(), 1u);
  EXPECT_EQ(address[0].value, 0xEA002554u);
  const auto command = testsupport::Accesses(trace, Dir::Write, "mem:0xfed1e338/16");
  ASSERT_EQ(command.size(), 2u);
  EXPECT_EQ(command[0].value & 0xFF00, 0x0600u);
  EXPECT_EQ(command[1].value & 1, 1u);
  EXPECT_EQ(testsupport::Accesses(trace, Dir::Write, "mem:0xfed1e33a/16").at(0).value, 0xF000u);

  // 0x12345678 & 0xFFFF0000 keeps 0x12340000, and the OR adds 0xABCD to give 0x1234ABCD.
  fx_->Run([&] { status = hub_init::SidebandAndThenOr(kHubRcba, 0xEA002554, 0xFFFF0000, 0x0000ABCD); });
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(fx_->Get("sb:0xea:0x2554"), 0x1234ABCDu);
}

TEST_F(Sideband, ErrorStatusIsADeviceError) {
  Start(R"({"init": {"sb:0xe9:0x3000": "0x00000005"}, "hub": {"sideband": {"error_addresses": ["0xE9003000"]}}})");
  // A pattern that is neither zero nor the register's 5, so any store to data would show.
  std::uint32_t data = 0xAAAAAAAA;
  EFI_STATUS read = 0, write = 0;
  fx_->Run([&] { read = hub_init::SidebandRead(kHubRcba, 0xE9003000, &data); });
  // A zero AND mask with an all-ones OR would leave 0xFFFFFFFF whatever was read, so the 5 found
  // below proves that no write landed.
  fx_->Run([&] { write = hub_init::SidebandAndThenOr(kHubRcba, 0xE9003000, 0, 0xFFFFFFFF); });
  EXPECT_EQ(read, EFI_DEVICE_ERROR);
  EXPECT_EQ(write, EFI_DEVICE_ERROR);
  EXPECT_EQ(data, 0xAAAAAAAAu);  // nothing stored on an error
  EXPECT_EQ(fx_->Get("sb:0xe9:0x3000"), 5u);
  // The next address works again.
  fx_->Run([&] { read = hub_init::SidebandAndThenOr(kHubRcba, 0xE9003004, 0, 7); });
  EXPECT_EQ(read, EFI_SUCCESS);
  EXPECT_EQ(fx_->Get("sb:0xe9:0x3004"), 7u);
}

TEST_F(Sideband, MailboxThatStaysBusyTimesOutWithinItsBound) {
  Start(R"({"hub": {"sideband": {"stuck_busy": true}}})");
  std::uint32_t data = 0;
  EFI_STATUS status = 0;
  auto trace = fx_->Run([&] { status = hub_init::SidebandRead(kHubRcba, 0xEA002554, &data); });
  EXPECT_EQ(status, EFI_TIMEOUT);
  // One read finds the mailbox idle before the command starts; the full bound of polls then runs
  // out waiting for it to finish.
  EXPECT_EQ(AccessCount(testsupport::Accesses(trace, Dir::Read, kCommand)), 1u + hub_init::kSidebandBusyPolls);
  // Still busy: the next operation gives up before it touches the mailbox.
  trace = fx_->Run([&] { status = hub_init::SidebandAndThenOr(kHubRcba, 0xEA002558, 0, 1); });
  EXPECT_EQ(status, EFI_TIMEOUT);
  EXPECT_TRUE(testsupport::Accesses(trace, Dir::Write).empty());
  EXPECT_EQ(AccessCount(testsupport::Accesses(trace, Dir::Read, kCommand)), std::uint64_t(hub_init::kSidebandBusyPolls));
}

TEST_F(Sideband, SlowMailboxIsWaitedFor) {
  Start(R"({"init": {"sb:0xeb:0x2090": "0x0000ff00"}, "hub": {"sideband": {"latency_ns": 200000}}})");
  EFI_STATUS status = 1;
  // The AND clears bits 15:8, turning 0xFF00 into 0, and the OR then leaves 0x5100.
  fx_->Run([&] { status = hub_init::SidebandAndThenOr(kHubRcba, 0xEB002090, 0xFFFF00FF, 0x5100); });
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(fx_->Get("sb:0xeb:0x2090"), 0x5100u);
}

TEST(SidebandFilters, ConditionsOnlyConcernTheirBlock) {
  // Applies to block 0x2000 and wants the bits under mask 0x10 to be 0x00. Offset 0x2154 falls in
  // that block, 0x2354 and 0x8008 do not.
  const hub_init::LaneCondition conditions[] = {{0x2000, 0x10, 0x00}};
  const hub_init::LaneFilter taken{conditions, 1, 0x10}, free{conditions, 1, 0x00};
  EXPECT_FALSE(hub_init::LaneAllowed(&taken, 0xEA002154));
  EXPECT_TRUE(hub_init::LaneAllowed(&free, 0xEA002154));
  EXPECT_TRUE(hub_init::LaneAllowed(&taken, 0xEA002354));
  EXPECT_TRUE(hub_init::LaneAllowed(&taken, 0xEA008008));
  // Without a filter there is no condition to fail, so the lane is allowed.
  EXPECT_TRUE(hub_init::LaneAllowed(nullptr, 0xEA002154));
}

TEST(SidebandBoard, UnknownKnobIsNamed) {
  try {
    testsupport::MakePlatform(R"({"hub": {"sideband": {"latency": 5}}})");
    FAIL() << "accepted an unknown key";
  } catch (const sim::board::BoardError& e) {
    // The message must carry the full path of the offending key, so a board's author can find it.
    EXPECT_NE(std::string(e.what()).find("/hub/sideband/latency"), std::string::npos) << e.what();
  }
  try {
    testsupport::MakePlatform(R"({"hub": {"mgmt": {"never_ready": "sometimes"}}})");
    FAIL() << "accepted a wrong type";
  } catch (const sim::board::BoardError& e) {
    EXPECT_NE(std::string(e.what()).find("/hub/mgmt/never_ready"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace hubtest
