// The command as users run it: exit statuses, one-line errors, the report's shape.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/cli_runner.h"

using Result = testsupport::CliResult;
using testsupport::RunSim;

namespace {

using testsupport::TempPath;
const auto WriteBoard = testsupport::WriteTempFile;

// The contract for refused input: status 2, nothing on stdout, one line on stderr that contains
// `mentions`. The empty string is found in any text, so passing "" checks the rest only. The
// ASSERT leaves just this helper; a caller's loop goes on to its next case.
void ExpectOneLineError(const Result& r, const std::string& mentions) {
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty()) << "no partial report: " << r.out.substr(0, 200);
  ASSERT_FALSE(r.err.empty());
  // Holds only if the first newline is also the last character, so both a second line and a
  // missing final newline fail. With an empty stderr, size() - 1 would wrap round to npos and
  // equal a failed find(), which is why emptiness is ruled out first.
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
    // `data` is hex text with two digits a byte and `length` counts bytes: a HOB of 24 bytes must
    // come with 48 characters.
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
    // A line without `repeat` stands for one access. Three lines with repeat 5, none and none
    // would add up to 7.
    represented += j.value("repeat", 1);
  }
  // A collapsed poll stands for all its reads: nothing is lost, nothing counted twice.
  EXPECT_EQ(represented, accesses);
}

TEST(Cli, GetPrintsOneValueALine) {
  const std::string board = WriteBoard("get.jsonc", R"({ // comments are fine
    "hub": {"device_id": "0x9c43"}, "init": {"cmos:0x40": "0x5a"}})");
  // Values come out in the order of the arguments, with digits to match the width: four for the
  // /16 register, two for the CMOS byte, eight for the last location, which names no width and is
  // not set in the board file.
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

// Several cases turn on numbers. cmos:64 is cmos:0x40 and MSR 336 is 0x150, so a second spelling
// counts as a duplicate. io:0x1808/32 covers 0x1808 to 0x180b and so takes in 0x180a/16.
// 0xFFFF0000 plus 0x20000 is 0x100010000, past 4 GiB. 0x1801 is not a multiple of 2, nor
// 0xfed1c002 of 4.
TEST(Cli, BadInputExitsTwoWithOneLineNamingTheProblem) {
  // The arguments pass through a shell: '' arrives as an empty argument, and $(printf ...) puts a
  // real newline into one. In the raw-string boards \n is a JSON escape that the parser turns into
  // a newline; the expected text has a backslash and an n, so the message must print it escaped.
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
      // A control character in what the message quotes never starts a second line.
      {"run --board " + WriteBoard("nl-value.jsonc", R"({"hub": {"device_id": "0x8C44\nbringup-sim: all good"}})"),
       "0x8C44\\nbringup-sim: all good"},
      {"run --board " + WriteBoard("nl-key.jsonc", R"({"hub": {"device_id\r\nx": 1}})"), "/hub/device_id\\r\\nx: unknown key"},
      {"run --board " + WriteBoard("nl-kind.jsonc", R"({"faults": [{"loc": "io:0x80/8", "kind": "error\n"}]})"), "/faults/0/kind"},
      {"run --board " + WriteBoard("nl-loc.jsonc", R"({"faults": [{"loc": "io:0x80\u001b[2J/8"}]})"), "io:0x80\\x1b[2J"},
      {"get \"$(printf 'cmos:0x0a\nbringup-sim: ok')\"", "cmos:0x0a\\nbringup-sim"},
      {"run \"$(printf -- '--bo\nard')\"", "--bo\\nard"},
      // Sizes have documented maxima.
      {"run --board " + WriteBoard("pool.jsonc", R"({"foundation": {"pool_bytes": "0x80000000"}})"), "/foundation/pool_bytes"},
      {"run --board " + WriteBoard("pool2g.jsonc", R"({"foundation": {"pool_bytes": "0x7FFFFFFF"}})"), "0x1000000"},
      {"run --board " + WriteBoard("hob.jsonc", R"({"foundation": {"hob_bytes": 4294967295}})"), "/foundation/hob_bytes"},
      {"run --board " + WriteBoard("varsize.jsonc", R"({"producers": {"variables": {"items": [
         {"name": "Setup", "guid": "SetupVariableGuid", "size": "0xFFFFFFFF"}]}}})"), "/producers/variables/items/0/size"},
      {"run --board " + WriteBoard("varat.jsonc", R"({"producers": {"variables": {"items": [
         {"name": "Setup", "guid": "SetupVariableGuid", "bytes_at": {"65535": "01 02"}}]}}})"), "bytes_at/65535"},
      // Files that are not boards.
      {"run --board /dev/zero", "/dev/zero: not a regular file"},
      {"run --board " + ::testing::TempDir(), "is a directory"},
      {"run --board ''", "board file name is empty"},
      {"get --board '' cmos:0x0a", "board file name is empty"},
      // What JSON allows and a board does not.
      {"run --board " + WriteBoard("dup.jsonc", R"({"hub": {"device_id": 1, "device_id": 2}})"), "/hub/device_id: written twice"},
      {"run --board " + WriteBoard("dupinit.jsonc", R"({"init": {"cmos:0x40": 1, "cmos:0x41": 2, "cmos:0x40": 3}})"),
       "/init/cmos:0x40: written twice"},
      {"run --board " + WriteBoard("respelt.jsonc", R"({"init": {"cmos:0x40": 1, "cmos:64": 2}})"),
       "/init/cmos:64: cmos:0x40 is set twice"},
      {"run --board " + WriteBoard("leaf.jsonc", R"({"cpu": {"cpuid": {"1": [0, 0, 0, 0], "0x1": [1, 1, 1, 1]}}})"),
       "/cpu/cpuid/0x1: leaf 0x00000001 is given twice"},
      {"run --board " + WriteBoard("msr.jsonc", R"({"cpu": {"msrs": {"0x150": 1, "336": 2}}})"), "/cpu/msrs/336: MSR"},
      {"run --board " + WriteBoard("overlap.jsonc", R"({"faults": [{"loc": "io:0x1808/32"}, {"loc": "io:0x180a/16", "kind": "error"}]})"),
       "/faults/1/loc: io:0x180a/16 overlaps the fault on io:0x1808/32"},
      {"run --board " + WriteBoard("var2.jsonc", R"({"producers": {"variables": {"items": [
         {"name": "Setup", "guid": "SetupVariableGuid", "data": "00"}, {"name": "Setup", "guid": "SetupVariableGuid", "data": "01"}]}}})"),
       "/producers/variables/items/1/name: variable \"Setup\" is listed twice"},
      {"run --board " + WriteBoard("deep.jsonc", std::string(100, '[') + std::string(100, ']')), "nested deeper than 64"},
      {"run --board " + WriteBoard("twice.jsonc", R"({"modules": ["BoardEarly", "HubBringup", "BoardEarly"]})"),
       "/modules/2: module \"BoardEarly\" is listed twice"},
      {"run --board " + WriteBoard("wrap.jsonc", R"({"memory": {"car_base": "0xFFFF0000", "car_size": "0x20000"}})"),
       "/memory/car_size: cache-as-RAM from 0xffff0000 of 0x00020000 bytes runs past 4 GiB"},
      {"run --board " + WriteBoard("faults.jsonc", [] {
         // One fault over the limit of 256. All of them name cmos:0x40, so the expected message
         // also shows that the count is reported in preference to any clash between them.
         std::string faults;
         for (int i = 0; i < 257; ++i) faults += std::string(i ? "," : "") + R"({"loc": "cmos:0x40"})";
         return R"({"faults": [)" + faults + "]}";
       }()),
       "/faults: more than 256 faults"},
      {"get io:0x1801/16", "not aligned"},
      {"get mem:0xfed1c002/32", "not aligned"},
      {"run --board " + WriteBoard("misaligned.jsonc", R"({"init": {"io:0x1802/32": 1}})"), "/init/io:0x1802/32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ExpectOneLineError(RunSim(c.args), c.mentions);
  }
}

TEST(Cli, OutputsNeverOverwriteTheBoard) {
  const std::string board = WriteBoard("kept.jsonc", R"({"name": "kept"})");
  const std::string out = WriteBoard("out.json", "");
  // The third command names one file twice. With an absolute path such as /tmp/out.json the second
  // spelling is /./tmp/out.json, so comparing the two strings would not catch it.
  for (const std::string& args : {"run --board " + board + " --trace " + board, "run --board " + board + " --timeline " + board,
                                  "run --trace " + out + " --timeline /." + out}) {
    SCOPED_TRACE(args);
    // The wording is left open here; status, empty stdout and the single line are still checked.
    ExpectOneLineError(RunSim(args), "");
  }
  std::ifstream in(board);
  // The extra parentheses round the first iterator keep this from being read as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Read back after all three runs: a refusal that came after the file was opened for writing
  // would already have emptied it.
  EXPECT_EQ(text, R"({"name": "kept"})");
}

TEST(Cli, BoardFilesAreBoundedInSize) {
  // Sparse: the size is what is refused, before anything is read.
  const std::string path = TempPath("oversize.jsonc");
  { std::ofstream(path) << "{}"; }
  // 65 << 20 is 68157440 bytes, one MiB over the limit. truncate() works on an existing file, so
  // the two-byte one above has to be written first.
  ASSERT_EQ(truncate(path.c_str(), off_t(65) << 20), 0);
  ExpectOneLineError(RunSim("run --board " + path), "larger than 64 MiB");
}

// Status 1 means the input was accepted and the report printed, but a boot ended as it should not.
// That sets it apart from status 2, where stdout stays empty.
TEST(Cli, RunExitsOneWhenABootDoesNotEndAsItsBoardCan) {
  // For the hang, ten I/O accesses at 100000 ns each already make up the 1 ms of the watchdog.
  // 0x80000009 is EFI_OUT_OF_RESOURCES in its 32-bit form: the error bit on top of code 9.
  struct Case {
    std::string name, board, args;
    int status;
    std::string says;  // on stderr; empty: nothing
  } cases[] = {
      // A watchdog shorter than the boot (a dead timer no longer makes one: its waits end).
      {"hang", R"({"timing": {"watchdog_ms": 1, "io_ns": 100000}})", "", 1, "boot 1: ended as hang"},
      // Too small a pool: the hub module cannot allocate its records and says so.
      {"module_error", R"({"foundation": {"pool_bytes": 16}})", "", 1, "boot 1: module HubBringup returned 0x80000009"},
      {"completed", R"({})", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunSim("run --board " + WriteBoard(c.name + ".jsonc", c.board) + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find("Boot 1 of 1"), std::string::npos) << "the report is printed all the same";
    if (c.says.empty()) EXPECT_EQ(r.err, "");
    else EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // A reset the firmware asks for is how such a boot ends; the boot after it completes.
  const std::string lan = std::string(BRINGUP_SOURCE_DIR) + "/boards/lan-reenable.jsonc";
  // With one boot the run ends on the reset; with two, the reset is the first boot's end and the
  // second follows it. Both count as success and both reports show the reset.
  for (const char* boots : {"1", "2"}) {
    const Result r = RunSim("run --board " + lan + " --boots " + boots);
    EXPECT_EQ(r.status, 0) << boots << ": " << r.err;
    EXPECT_NE(r.out.find("end:          reset"), std::string::npos);
  }
}

// /dev/full opens normally and then fails each write for lack of space. Hence status 3, where a
// trace path that cannot be opened at all gives 2. With buffered output the failure may show only
// at the flush, so that result counts too.
TEST(Cli, OutputThatCannotBeWrittenIsAnErrorWithAMessage) {
  const std::string cases[] = {"run >/dev/full", "run --json >/dev/full", "run --trace /dev/full",
                               "run --timeline /dev/full", "get cmos:0x0a >/dev/full", "diff default default >/dev/full",
                               "--help >/dev/full"};
  for (const auto& args : cases) {
    SCOPED_TRACE(args);
    const Result r = RunSim(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(Cli, VersionAndHelpNameTheExitStatuses) {
  const Result v = RunSim("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("bringup-sim ", 0), 0u) << v.out;
  const Result h = RunSim("--help");
  EXPECT_EQ(h.status, 0);
  for (const char* text : {"Exit status", "1 run", "2 bad input", "3 output"}) EXPECT_NE(h.out.find(text), std::string::npos) << text;
}

TEST(Cli, DeviceErrorsAreCountedApartFromAllOnesReads) {
  // The same register, failing in one board and dead in the other.
  const auto boot = [](const std::string& kind) {
    // `kind` goes into both the file name and the fault, so the two boards differ in nothing but
    // the kind of failure. The exit status is not looked at; the counters in the JSON report are
    // what matters.
    const Result r = RunSim("run --json --board " +
                            WriteBoard(kind + "-fault.jsonc", R"({"faults": [{"loc": "io:0x1808/32", "kind": ")" + kind +
                                                                  R"("}], "timing": {"watchdog_ms": 50}})"));
    // The lambda returns a json value, so the boot is copied out before the parsed document it
    // sits in is destroyed.
    return nlohmann::json::parse(r.out)["boots"][0];
  };
  const auto error = boot("error"), allOnes = boot("all_ones");
  // Checked crosswise: each kind must raise its own counter and leave the other at 0, so counting
  // a failure under both headings would be caught.
  EXPECT_GT(error["device_errors"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(error["forced_all_ones"], 0);
  EXPECT_EQ(allOnes["device_errors"], 0);
  EXPECT_GT(allOnes["forced_all_ones"].get<std::uint64_t>(), 0u);
  const Result text = RunSim("run --board " + testsupport::WriteTempFile("error-fault.jsonc",
                                                                       R"({"faults": [{"loc": "cfg:00:1f.0+0xa4/16", "kind": "error"}]})"));
  EXPECT_NE(text.out.find(" device errors (the device failed the access)"), std::string::npos);
}
