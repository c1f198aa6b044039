// `bringup-sim dump` as users run it: what it prints and how it refuses bad input.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/cli_runner.h"

using testsupport::RunSim;

TEST(CliDump, PrintsEveryFunctionAsLspciDoesAndRepeatsExactly) {
  const auto r = RunSim("dump");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_EQ(r.out.rfind("00:00.0 Host bridge: ", 0), 0u) << r.out.substr(0, 200);
  EXPECT_NE(r.out.find("\n00:1f.0 ISA bridge: "), std::string::npos);
  EXPECT_EQ(RunSim("dump --boot 1").out, r.out);
}

TEST(CliDump, LaterBootIsTheStateThatBootLeft) {
  // The LAN change resets the platform in boot 1 and finds the LAN controller as wanted in boot
  // 2: the controller, hidden at the end of boot 1, answers after boot 2.
  const std::string board = std::string(BRINGUP_SOURCE_DIR) + "/boards/lan-reenable.jsonc";
  const auto first = RunSim("dump --board " + board + " --boot 1");
  const auto second = RunSim("dump --board " + board + " --boot 2");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.out.find("\n00:19.0 Ethernet controller: "), std::string::npos);
  EXPECT_NE(second.out.find("\n00:19.0 Ethernet controller: "), std::string::npos);
}

TEST(CliDump, BadInputExitsTwoWithOneLine) {
  const char* cases[] = {"dump --boot 0", "dump --boot x", "dump extra", "dump --bogus", "dump --board /nonexistent/board.jsonc"};
  for (const char* args : cases) {
    const auto r = RunSim(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_TRUE(r.out.empty()) << args;
    ASSERT_FALSE(r.err.empty()) << args;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args << ": " << r.err;
  }
}
