// Every example board in boards/ loads and boots as its comment says it does.
#include <gtest/gtest.h>

#include <filesystem>

#include "firmware/include/wait_status_codes.h"
#include "sim/board/platform.h"
#include "sim/report/expired_waits.h"
#include "sim/session/session.h"

namespace {

struct Example {
  const char* file;
  int boots;
  // How each boot ends, in order.
  std::vector<sim::hw::EndReason> ends;
};

std::vector<sim::session::BootOutcome> Boot(const std::string& path, int boots) {
  auto platform = sim::board::LoadPlatformFile(path);
  // Every decode of the flat tables is checked against the decoders: a register that moves a
  // window without saying so fails here.
  platform->machine->SetDecodeCheck(true);
  sim::session::Session session(*platform);
  std::vector<sim::session::BootOutcome> out;
  for (int i = 0; i < boots; ++i) out.push_back(session.RunBoot());
  return out;
}

}  // namespace

TEST(ExampleBoards, EachBootsTheWayItsCommentSays) {
  using sim::hw::EndReason;
  const Example examples[] = {
      {"default.jsonc", 2, {EndReason::Completed, EndReason::Completed}},
      {"s3-resume.jsonc", 1, {EndReason::Completed}},
      {"fallback-probe.jsonc", 1, {EndReason::Completed}},
      {"mgmt-update.jsonc", 2, {EndReason::Completed, EndReason::Completed}},
      {"lan-reenable.jsonc", 2, {EndReason::Reset, EndReason::Completed}},
      {"dead-timer.jsonc", 1, {EndReason::Completed}},
      {"pmbase-all-ones.jsonc", 1, {EndReason::Completed}},
      {"graphics-empty-slot.jsonc", 1, {EndReason::Completed}},
      {"graphics-x8-card.jsonc", 1, {EndReason::Completed}},
      {"graphics-x8x8.jsonc", 1, {EndReason::Completed}},
      {"graphics-s3-saved-mask.jsonc", 2, {EndReason::Completed, EndReason::Completed}},
      {"preset-search.jsonc", 2, {EndReason::Completed, EndReason::Completed}},
      {"preset-search-noiseless.jsonc", 1, {EndReason::Completed}},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.file);
    const auto boots = Boot(std::string(BRINGUP_SOURCE_DIR) + "/boards/" + e.file, e.boots);
    for (int i = 0; i < e.boots; ++i) EXPECT_EQ(boots[i].end, e.ends[i]) << "boot " << i + 1 << ": " << boots[i].endDetail;
  }
}

TEST(ExampleBoards, EveryFileInTheFolderIsCoveredAbove) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(BRINGUP_SOURCE_DIR) + "/boards"))
    if (entry.path().extension() == ".jsonc") ++n;
  EXPECT_EQ(n, 13u) << "a new example board needs its line in EachBootsTheWayItsCommentSays";
}

// Boards that kill the timer: the boot ends in a fraction of a second of virtual time, the waits
// that ran out are exactly those the comment names, each reported once, and no delay read a port
// other than the timer at 0x1808.
TEST(ExampleBoards, BoardsThatKillTheTimerEndPromptlyAndListTheWaitsThatRanOut) {
  using Wait = std::pair<EFI_STATUS_CODE_VALUE, UINT32>;
  const struct {
    const char* file;
    std::vector<Wait> expired;  // value and instance, in the order they ran out
    std::uint64_t timerReadsAtMost;
  } cases[] = {
      {"dead-timer.jsonc", {{wait_codes::kRtcUpdate, 0}, {wait_codes::kMgmtReady, 0}, {wait_codes::kEhciReset, 0}}, 1'000'000},
      // The board module's timer still counts; the hub module reads none.
      {"pmbase-all-ones.jsonc", {{wait_codes::kEhciReset, 0}, {wait_codes::kEhciReset, 1}}, 1'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto boots = Boot(std::string(BRINGUP_SOURCE_DIR) + "/boards/" + c.file, 1);
    const auto& b = boots[0];
    ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
    EXPECT_LT(b.endNs - b.startNs, 500'000'000ull) << "half a second of virtual time at most";
    std::vector<Wait> expired;
    for (const auto& e : sim::report::ExpiredWaits(b.statusCodes)) {
      expired.push_back({e.value, e.instance});
      EXPECT_EQ(e.count, 1u) << e.name;
    }
    EXPECT_EQ(expired, c.expired);
    // Only the timer, the configuration ports and the ports the steps address themselves: no read
    // of port 0x0004 (what an all-ones ACPI base made the timer port) or of any DMA register.
    std::uint64_t timerReads = 0;
    for (const auto& r : b.trace) {
      if (r.space != sim::hw::Space::Io) continue;
      EXPECT_GE(r.address, 0x20u) << "I/O port " << r.address;
      if (r.address == 0x1808) timerReads += r.repeat;
    }
    EXPECT_LE(timerReads, c.timerReadsAtMost);
  }
  // The all-ones base: the hub module reads no timer at all.
  const auto boots = Boot(std::string(BRINGUP_SOURCE_DIR) + "/boards/pmbase-all-ones.jsonc", 1);
  for (const auto& r : boots[0].trace)
    if (r.space == sim::hw::Space::Io && r.address == 0x1808) EXPECT_EQ(boots[0].actors[r.actor].rfind("HubBringup", 0), std::string::npos);
}

TEST(ExampleBoards, TheMismatchIsMendedBetweenBoots) {
  const auto boots = Boot(std::string(BRINGUP_SOURCE_DIR) + "/boards/mgmt-update.jsonc", 2);
  auto sidebandWrites = [](const sim::session::BootOutcome& b) {
    std::size_t n = 0;
    for (const auto& r : b.trace) n += r.space == sim::hw::Space::Sideband && r.dir == sim::hw::Dir::Write;
    return n;
  };
  EXPECT_LT(sidebandWrites(boots[0]), sidebandWrites(boots[1]));
}

TEST(ExampleBoards, S3ResumeIsDecidedAsSuch) {
  const auto boots = Boot(std::string(BRINGUP_SOURCE_DIR) + "/boards/s3-resume.jsonc", 1);
  EXPECT_EQ(boots[0].bootMode, BOOT_ON_S3_RESUME);
}

namespace {
std::size_t WritesTo(const sim::session::BootOutcome& b, std::uint64_t cfgOffset) {
  std::size_t n = 0;
  for (const auto& r : b.trace) n += r.space == sim::hw::Space::Cfg && r.dir == sim::hw::Dir::Write && r.address == cfgOffset;
  return n;
}
constexpr std::uint64_t kXhciRouting = 20u << 15 | 0xD0, kEhciBar = 29u << 15 | 0x10;
}  // namespace

// USB is on in the board's setup and the resume skips it: neither controller is placed or routed.
TEST(ExampleBoards, S3ResumeHasUsbAndSkipsIt) {
  const auto boots = Boot(std::string(BRINGUP_SOURCE_DIR) + "/boards/s3-resume.jsonc", 1);
  ASSERT_TRUE(boots[0].records.contains("HubPolicyPpi"));
  EXPECT_EQ(boots[0].records["HubPolicyPpi"]["UsbConfig.UsbEnable"], 1);
  EXPECT_EQ(WritesTo(boots[0], kXhciRouting), 0u);
  EXPECT_EQ(WritesTo(boots[0], kEhciBar), 0u);
}

// The second boot of the LAN re-enable runs in full: the lane table matches and USB comes up.
TEST(ExampleBoards, LanReenableSecondBootRunsInFull) {
  const auto boots = Boot(std::string(BRINGUP_SOURCE_DIR) + "/boards/lan-reenable.jsonc", 2);
  ASSERT_EQ(boots.size(), 2u);
  bool sawHob = false;
  for (const auto& h : boots[1].hobs)
    if (h.name == "MgmtInitTableHob") {
      sawHob = true;
      EXPECT_EQ(h.decoded["Mismatch"], 0);
    }
  EXPECT_TRUE(sawHob);
  EXPECT_EQ(boots[1].records["HubPolicyPpi"]["UsbConfig.UsbEnable"], 1);
  EXPECT_GT(WritesTo(boots[1], kXhciRouting), 0u);
}

// The graphics-port boards: what the slot and the links show at the end of each boot.
TEST(ExampleBoards, GraphicsPortBoardsShowTheirSlotsAndLinks) {
  const std::string dir = std::string(BRINGUP_SOURCE_DIR) + "/boards/";
  {
    const auto boots = Boot(dir + "graphics-empty-slot.jsonc", 1);
    const auto& port = boots[0].hardware["graphics_port"]["ports"][0];
    EXPECT_EQ(port["slot"], "empty");
    EXPECT_NE(port["link"], "up");
  }
  {
    const auto boots = Boot(dir + "graphics-x8-card.jsonc", 1);
    const auto& port = boots[0].hardware["graphics_port"]["ports"][0];
    EXPECT_EQ(port["link"], "up");
    EXPECT_EQ(port["width"], 8);
    EXPECT_EQ(port["speed"], "8 GT/s");
  }
  {
    const auto boots = Boot(dir + "graphics-x8x8.jsonc", 1);
    const auto& ports = boots[0].hardware["graphics_port"]["ports"];
    EXPECT_EQ(boots[0].hardware["graphics_port"]["layout"], "x8+x8");
    for (unsigned f = 0; f < 2; ++f) {
      EXPECT_EQ(ports[f]["link"], "up") << f;
      EXPECT_EQ(ports[f]["width"], 8) << f;
    }
    EXPECT_EQ(ports[2]["exists"], false);
  }
  {
    const auto boots = Boot(dir + "graphics-s3-saved-mask.jsonc", 2);
    EXPECT_EQ(boots[0].bootMode, 0x00u);
    EXPECT_EQ(boots[1].bootMode, 0x11u);
    EXPECT_EQ(boots[1].producers["agent_policy"]["PegSavedDataIn"], "a copy of the block the later phase kept");
    EXPECT_EQ(boots[1].hardware["graphics_port"]["ports"][0]["link"], "up");
  }
}
