// The hub knobs as users meet them through the command: `get` on the sideband space, one-line
// errors for a misspelt or mistyped knob.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // Per process: the tests run side by side and must not share the file.
  const std::string errPath = ::testing::TempDir() + "/hub_cli_stderr-" + std::to_string(getpid()) + ".txt";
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
  const auto board = Board("hub_sb.jsonc", R"({ "init": { "sb:0xea:0x2554": "0x0badcafe" } })");
  const Result r = RunSim("get --board " + board + " sb:0xea:0x2554 sb:0xe9:0x3000");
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
    const Result r = RunSim("run --board " + Board("hub_bad.jsonc", c.board));
    EXPECT_EQ(r.status, 2) << c.board;
    EXPECT_TRUE(r.out.empty()) << c.board;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
}

}  // namespace
