// Every example board in boards/ loads and boots as its comment says it does.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/board/platform.h"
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
  EXPECT_EQ(n, 5u) << "a new example board needs its line in EachBootsTheWayItsCommentSays";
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
