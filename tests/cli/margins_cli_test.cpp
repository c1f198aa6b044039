// `run --margins FILE.svg`: the picture of the last boot's lanes, and the one-line errors of a
// path it cannot write or must not overwrite.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/report/xml_reader.h"
#include "tests/support/cli_runner.h"

namespace {

using testsupport::RunSim;

// A file that is missing or cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void ExpectOneLineError(const testsupport::CliResult& r, const std::string& mentions) {
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty()) << r.out.substr(0, 200);
  ASSERT_FALSE(r.err.empty());
  // In a message of 40 characters the first newline must sit at index 39, so a second line or a
  // missing newline fails.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
}

TEST(MarginsCli, WritesThePictureOfTheLastBoot) {
  const std::string path = testsupport::TempPath("margins.svg");
  // Two boots, so that a picture of the first one would show up as a wrong title below.
  const auto r = RunSim("run --boots 2 --margins " + path);
  ASSERT_EQ(r.status, 0) << r.err;
  const xmltest::Element svg = xmltest::Parse(Slurp(path));
  EXPECT_EQ(svg.name, "svg");
  const auto title = svg.ByClass("title");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_NE(title[0]->AllText().find("default, boot 2"), std::string::npos) << title[0]->AllText();
  EXPECT_EQ(svg.ByClass("lane").size(), 16u) << "every lane of the port group";
  EXPECT_NE(r.out.find("graphics-port lanes: lanes chosen right"), std::string::npos) << "the report says it too";
}

TEST(MarginsCli, APathItCannotWriteOrMustNotOverwriteExitsTwo) {
  const std::string board = testsupport::WriteTempFile("margins-board.jsonc", R"({"name": "kept"})");
  // Created empty by the next line, so that both options in the last case name an existing file.
  const std::string trace = testsupport::TempPath("margins-trace.jsonl");
  { std::ofstream(trace) << ""; }
  struct Case {
    std::string args, mentions;
  } cases[] = {
      {"run --margins /nonexistent/dir/m.svg", "margin picture"},
      {"run --board " + board + " --margins " + board, "is the board file"},
      {"run --trace " + trace + " --margins " + trace, "--margins and another output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ExpectOneLineError(RunSim(c.args), c.mentions);
  }
  // The refused run must not have truncated the board while opening its output.
  EXPECT_EQ(Slurp(board), R"({"name": "kept"})");
}

// Lanes count from 0 to 15, so 16 is the first one refused; 600 + 500 is 1100 permille, over the
// full swing of 1000; one weight for two values leaves a value without one. Paths count from 0 as
// well: /each/1/lane is the second entry, the one that repeats lane 3.
TEST(MarginsCli, ABadLaneDescriptionExitsTwoNamingItsKey) {
  struct Case {
    // `lanes` holds only the value of that key; the loop wraps it in the rest of the board.
    std::string lanes, mentions;
  } cases[] = {
      {R"({"each": [{"lane": 16}]})", "/graphics_port/lanes/each/0/lane"},
      {R"({"each": [{"lane": 3, "full_swing": 0}]})", "/graphics_port/lanes/each/0/full_swing"},
      {R"({"each": [{"lane": 3}, {"lane": 3}]})", "/graphics_port/lanes/each/1/lane: lane 3 is described twice"},
      {R"({"all": {"optimum_preset": 10}})", "/graphics_port/lanes/all/optimum_preset"},
      {R"({"all": {"optimum_pre_permille": 600, "optimum_post_permille": 500}})", "exceed the full swing"},
      {R"({"all": {"error_growth_per_step": 1}})", "/graphics_port/lanes/all/error_growth_per_step: must be at least 2"},
      {R"({"each": [{"lane": 1, "parameters": {"0x37": {"values": [1]}}}]})", "/graphics_port/lanes/each/0/parameters/0x37"},
      {R"({"each": [{"lane": 1, "parameters": {"0x31": {"values": [1, 1]}}}]})", "value 1 is listed twice"},
      {R"({"each": [{"lane": 1, "parameters": {"0x31": {"values": [64]}}}]})", "/parameters/0x31/values"},
      {R"({"each": [{"lane": 1, "parameters": {"0x31": {"values": [1, 2], "weights": [1]}}}]})", "one weight per value"},
      {R"({"nosie": true})", "/graphics_port/lanes/nosie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lanes);
    // The same file name serves for every case, so each board is written just before the run that
    // reads it.
    const std::string board =
        testsupport::WriteTempFile("lanes.jsonc", R"({"graphics_port": {"lanes": )" + c.lanes + "}}");
    ExpectOneLineError(RunSim("run --board " + board), c.mentions);
  }
}

}  // namespace
