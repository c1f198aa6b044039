// Every seed of the fuzz corpus and every finding a fuzz run saved, replayed through the harnesses'
// checks with the ordinary sanitized build: a fixed finding stays fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/board_input.h"

namespace {

namespace fs = std::filesystem;
using Check = bool (*)(const std::uint8_t*, std::size_t);

std::vector<fs::path> Inputs(const std::string& folder) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(BRINGUP_SOURCE_DIR) / folder;
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Harness {
  const char* name;
  Check check;
};
const Harness kHarnesses[] = {
    {"board", fuzzing::CheckBoardInput}, {"location", fuzzing::CheckLocationInput}, {"boot", fuzzing::CheckBootInput}};

class FuzzReplay : public ::testing::TestWithParam<Harness> {};

TEST_P(FuzzReplay, SeedsAndSavedFindingsPassTheHarnessCheck) {
  const Harness h = GetParam();
  const auto seeds = Inputs(std::string("fuzz/corpus/") + h.name);
  ASSERT_FALSE(seeds.empty()) << "no seeds for " << h.name;
  int accepted = 0;
  for (const auto& folder : {std::string("fuzz/corpus/"), std::string("fuzz/regressions/")})
    for (const auto& p : Inputs(folder + h.name)) {
      const std::string data = Read(p);
      bool ok = false;
      ASSERT_NO_THROW(ok = h.check(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())) << p;
      if (folder == "fuzz/corpus/") accepted += ok;
    }
  // Seeds are inputs the check accepts: a seed the loader refuses teaches the fuzzer nothing past it.
  EXPECT_EQ(accepted, int(seeds.size())) << h.name;
}

INSTANTIATE_TEST_SUITE_P(Harnesses, FuzzReplay, ::testing::ValuesIn(kHarnesses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BootInput, PiecesBecomeTheVariablesAndTheWatchdogIsBounded) {
  // On the default board: Setup replaced (the board's size and bytes_at go), HubBringup added.
  const std::string pieces[] = {std::string(3, '\xff'), "", "\x01\x02", "\x01", std::string("\x80\x00", 2)};
  const std::string input = fuzzing::BootInput("", pieces, std::size(pieces));
  const auto text = fuzzing::BootBoard(input);
  ASSERT_TRUE(text);
  const auto board = nlohmann::json::parse(*text);
  std::map<std::string, nlohmann::json> items;
  for (const auto& item : board["producers"]["variables"]["items"]) items[item["name"]] = item;
  for (const auto& v : fuzzing::kBootVariables) ASSERT_TRUE(items.count(v.name)) << v.name;
  EXPECT_EQ(items["Setup"], nlohmann::json::parse(R"({"name":"Setup","guid":"SetupVariableGuid","data":"ffffff"})"));
  EXPECT_EQ(items["MeBiosExtensionSetup"]["data"], "");
  EXPECT_EQ(items["HubBringup"]["data"], "8000");
  EXPECT_EQ(board["timing"]["watchdog_ms"], 1000);
  EXPECT_TRUE(fuzzing::CheckBootInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
  // A board asking for a long watchdog and cheap accesses gets the bounds.
  const auto slow = fuzzing::BootBoard(R"({"timing": {"watchdog_ms": 86400000, "io_ns": 1, "mem_ns": "0x1000"}})");
  ASSERT_TRUE(slow);
  const auto timing = nlohmann::json::parse(*slow)["timing"];
  EXPECT_EQ(timing["watchdog_ms"], 1000);
  EXPECT_EQ(timing["io_ns"], 500);
  EXPECT_EQ(timing["mem_ns"], 0x1000);
  // Not JSON: refused before any boot.
  const std::string junk = "{{\n%%\nxx";
  EXPECT_FALSE(fuzzing::CheckBootInput(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
}

}  // namespace
