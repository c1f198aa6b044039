// The hub knobs as users meet them through the command: `get` on the sideband space, one-line
// errors for a misspelt or mistyped knob.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Result {
  int status;
  std::string out, err;
};

Result RunSim(const std::string& args) {
  // One file per test: ctest runs tests in parallel.
  const std::string errPath = ::testing::TempDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".stderr";
  const std::string cmd = std::string(BRINGUP_SIM_BINARY) + " " + args + " 2>" + errPath;
  Result r{};
  FILE* p = popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  r.status = WEXITSTATUS(pclose(p));
  std::ifstream err(errPath);
  std::stringstream ss;
  ss << err.rdbuf();
  r.err = ss.str();
  return r;
}

std::string Board(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path) << text;
  return path;
}

TEST(HubCli, GetReadsTheSidebandSpace) {
  // A register of a port no module writes: `get` shows what the board put there.
  const auto board = Board("hub_sb.jsonc", R"({ "init": { "sb:0xed:0x0200": "0x0badcafe" } })");
  const Result r = RunSim("get --board " + board + " sb:0xed:0x0200 sb:0xed:0x0204");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0x0badcafe\n0x00000000\n");
}

TEST(HubCli, BadHubKnobsAreOneLineErrors) {
  struct Case {
    const char* board;
    const char* mentions;
  };
  for (const Case& c : {Case{R"({"hub": {"dmi": {"negotiation": 5}}})", "/hub/dmi/negotiation"},
                        Case{R"({"hub": {"sideband": {"error_addresses": ["soon"]}}})", "/hub/sideband/error_addresses"},
                        Case{R"({"hub": {"strap_data": {"value": "0x10000"}}})", "/hub/strap_data/value"},
                        Case{R"({"hub": {"lane_straps": {"strap_byte": true}}})", "/hub/lane_straps/strap_byte"}}) {
    const Result r = RunSim("run --board " + Board("hub_bad_knob.jsonc", c.board));
    EXPECT_EQ(r.status, 2) << c.board;
    EXPECT_TRUE(r.out.empty()) << c.board;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
}

}  // namespace
