// The command as users run it: exit statuses, one-line errors, the report's shape.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/cli_runner.h"

using Result = testsupport::CliResult;
using testsupport::RunSim;

namespace {

std::string TempPath(const std::string& name) { return ::testing::TempDir() + "/" + name; }
const auto WriteBoard = testsupport::WriteTempFile;

void ExpectOneLineError(const Result& r, const std::string& mentions) {
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty()) << "no partial report: " << r.out.substr(0, 200);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
}

}  // namespace

TEST(Cli, RunPrintsTheReadableReport) {
  const Result r = RunSim("run");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Boot 1 of 1"), std::string::npos);
  EXPECT_NE(r.out.find("end:"), std::string::npos);
  EXPECT_NE(r.out.find("PPIs installed"), std::string::npos);
  EXPECT_NE(r.out.find("EFI_PEI_END_OF_PEI_PHASE_PPI"), std::string::npos);
}

TEST(Cli, JsonReportHasTheDocumentedShape) {
  const Result r = RunSim("run --json --boots 2");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["boots"].size(), 2u);
  for (const auto& b : j["boots"]) {
    for (const char* key : {"end", "boot_mode", "virtual_time_us", "status_codes", "post_codes", "ppis", "hobs", "writes",
                            "reads", "writes_count"})
      EXPECT_TRUE(b.contains(key)) << key;
    EXPECT_TRUE(b["virtual_time_us"].is_number());
    EXPECT_TRUE(b["reads"].is_number());
    EXPECT_TRUE(b["boot_mode"].is_string());
    ASSERT_FALSE(b["ppis"].empty());
    for (const char* key : {"guid", "name", "by", "at_us"}) EXPECT_TRUE(b["ppis"][0].contains(key)) << key;
    ASSERT_FALSE(b["hobs"].empty());
    const auto& hob = b["hobs"][0];
    EXPECT_EQ(hob["data"].get<std::string>().size(), 2 * hob["length"].get<std::size_t>());
    // A final value in hex, or null where nothing decodes the location any more (a temporary
    // window that was given back).
    for (const auto& w : b["writes"])
      EXPECT_TRUE(w["value"].is_null() || w["value"].get<std::string>().rfind("0x", 0) == 0) << w.dump();
  }
}

TEST(Cli, TraceWritesOneJsonObjectPerLineAndAccountsForEveryAccess) {
  const std::string path = TempPath("trace.jsonl");
  const Result r = RunSim("run --json --trace " + path);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto report = nlohmann::json::parse(r.out);
  const std::uint64_t accesses = report["boots"][0]["reads"].get<std::uint64_t>() + report["boots"][0]["writes_count"].get<std::uint64_t>();
  std::ifstream in(path);
  std::string line;
  std::uint64_t represented = 0;
  while (std::getline(in, line)) {
    const auto j = nlohmann::json::parse(line);
    EXPECT_TRUE(j.contains("t_us") && j.contains("loc") && j.contains("dir") && j.contains("value") && j.contains("by"));
    represented += j.value("repeat", 1);
  }
  // A collapsed poll stands for all its reads: nothing is lost, nothing counted twice.
  EXPECT_EQ(represented, accesses);
}

TEST(Cli, GetPrintsOneValueALine) {
  const std::string board = WriteBoard("get.jsonc", R"({ // comments are fine
    "hub": {"device_id": "0x9c43"}, "init": {"cmos:0x40": "0x5a"}})");
  const Result r = RunSim("get --board " + board + " cfg:00:1f.0+0x02/16 cmos:0x40 cfg:00:00.0+0x60");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0x9c43\n0x5a\n0xf8000005\n");
}

TEST(Cli, DiffOfABoardWithItselfFindsNothing) {
  const Result same = RunSim("diff default default");
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("0 differences"), std::string::npos);
}

TEST(Cli, TimelineIsTraceEventJson) {
  const std::string path = TempPath("timeline.json");
  const Result r = RunSim("run --timeline " + path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(path);
  const auto j = nlohmann::json::parse(in);
  ASSERT_TRUE(j["traceEvents"].is_array());
  bool sawEnd = false;
  for (const auto& e : j["traceEvents"]) {
    EXPECT_TRUE(e.contains("ph") && e.contains("pid"));
    if (e["name"] == "end: completed") sawEnd = true;
  }
  EXPECT_TRUE(sawEnd);
}

TEST(Cli, BadInputExitsTwoWithOneLineNamingTheProblem) {
  struct Case {
    std::string args, mentions;
  } cases[] = {
      {"run --board /nonexistent/board.jsonc", "/nonexistent/board.jsonc"},
      {"run --board " + WriteBoard("unknown.jsonc", R"({"hub": {"devce_id": 1}})"), "/hub/devce_id: unknown key"},
      {"run --board " + WriteBoard("type.jsonc", R"({"hub": {"device_id": "eighty"}})"), "/hub/device_id"},
      {"run --board " + WriteBoard("range.jsonc", R"({"hub": {"device_id": 70000}})"), "/hub/device_id"},
      {"run --board " + WriteBoard("syntax.jsonc", "{\n\"hub\": {\n}\n,,}"), "syntax.jsonc:4"},
      {"run --board " + WriteBoard("loc.jsonc", R"({"init": {"cfg:00:1f.0+0x02/12": 1}})"), "width"},
      {"run --board " + WriteBoard("absent.jsonc", R"({"init": {"cfg:00:05.0+0x00/32": 1}})"), "nothing on this board holds"},
      {"run --board " + WriteBoard("module.jsonc", R"({"modules": ["NoSuchModule"]})"), "NoSuchModule"},
      {"run --board " + WriteBoard("huge.jsonc", R"({"hub": {"device_id": 1e999}})"), "huge.jsonc"},
      {"run --boots 0", "--boots"},
      {"run --frobnicate", "frobnicate"},
      {"get cfg:zz", "cfg:zz"},
      {"get", "LOC"},
      {"run --trace /nonexistent/dir/t.jsonl", "trace"},
      {"diff default", "BOARDS"},
      {"diff default /nonexistent.jsonc", "/nonexistent.jsonc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ExpectOneLineError(RunSim(c.args), c.mentions);
  }
}
