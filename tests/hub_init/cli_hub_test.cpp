// The hub knobs as users meet them through the command: `get` on the sideband space, one-line
// errors for a misspelt or mistyped knob.
#include <gtest/gtest.h>

#include "tests/support/cli_runner.h"
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using Result = testsupport::CliResult;
using testsupport::RunSim;

namespace {

std::string Board(const std::string& name, const std::string& text) { return testsupport::WriteTempFile(name, text); }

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
