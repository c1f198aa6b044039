// bringup-sim: runs the bring-up modules on a virtual platform described by a board file.
//
//   bringup-sim run [--board FILE] [--boots N] [--json] [--trace FILE]
//   bringup-sim get [--board FILE] [--boot K] LOC...
//   bringup-sim diff [--boot K] BOARD_A BOARD_B      ("default" names the embedded board)
//   bringup-sim dump [--board FILE] [--boot K]       (configuration space as `lspci -xxxx` prints it)
//
// Bad input (a board that cannot be read or validated, an unknown location, a malformed option)
// exits with status 2 and one line on stderr, before any report is printed.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "sim/board/platform.h"
#include "sim/hw/location.h"
#include "sim/report/config_dump.h"
#include "sim/report/report.h"
#include "sim/session/session.h"

namespace {

constexpr int kBadInput = 2;

int Fail(const std::string& message) {
  std::cerr << "bringup-sim: " << message << "\n";
  return kBadInput;
}

std::unique_ptr<sim::board::Platform> Load(const std::string& boardPath) {
  return boardPath.empty() ? sim::board::LoadDefaultPlatform() : sim::board::LoadPlatformFile(boardPath);
}

int Run(const std::string& boardPath, int boots, bool json, const std::string& tracePath, const std::string& timelinePath) {
  auto platform = Load(boardPath);
  std::ofstream trace, timeline;
  if (!tracePath.empty()) {
    trace.open(tracePath, std::ios::trunc);
    if (!trace) return Fail("cannot write the trace file '" + tracePath + "'");
  }
  if (!timelinePath.empty()) {
    timeline.open(timelinePath, std::ios::trunc);
    if (!timeline) return Fail("cannot write the timeline file '" + timelinePath + "'");
  }
  sim::session::Session session(*platform);
  std::vector<sim::session::BootOutcome> outcomes;
  for (int i = 0; i < boots; ++i) outcomes.push_back(session.RunBoot());
  // The whole report is built before anything is printed: never a partial report.
  std::ostringstream out;
  if (json) out << sim::report::RunJson(outcomes).dump(2) << "\n";
  else sim::report::WriteText(out, platform->name, outcomes);
  if (trace.is_open()) sim::report::WriteTraceLines(trace, outcomes);
  if (timeline.is_open()) timeline << sim::report::Timeline(outcomes).dump() << "\n";
  std::cout << out.str();
  return 0;
}

int Get(const std::string& boardPath, int boot, const std::vector<std::string>& locs) {
  std::vector<sim::hw::Location> parsed;
  for (const auto& text : locs) {
    std::string error;
    auto loc = sim::hw::ParseLocation(text, &error);
    if (!loc) return Fail(error);
    parsed.push_back(*loc);
  }
  auto platform = Load(boardPath);
  sim::session::Session session(*platform);
  for (int i = 0; i < boot; ++i) session.RunBoot();
  std::ostringstream out;
  for (const auto& loc : parsed) {
    auto v = platform->machine->Peek(loc);
    if (!v) return Fail("nothing holds " + sim::hw::FormatLocation(loc) + " on this board after boot " + std::to_string(boot));
    out << sim::hw::Hex(*v, loc.width) << "\n";
  }
  std::cout << out.str();
  return 0;
}

int Dump(const std::string& boardPath, int boot) {
  auto platform = Load(boardPath);
  sim::session::Session session(*platform);
  for (int i = 0; i < boot; ++i) session.RunBoot();
  std::ostringstream out;
  sim::report::WriteLspciDump(out, sim::report::ReadConfigSpaces(*platform->machine));
  std::cout << out.str();
  return 0;
}

int Diff(const std::string& a, const std::string& b, int boot) {
  auto left = a == "default" ? sim::board::LoadDefaultPlatform() : sim::board::LoadPlatformFile(a);
  auto right = b == "default" ? sim::board::LoadDefaultPlatform() : sim::board::LoadPlatformFile(b);
  sim::session::Session sa(*left), sb(*right);
  sim::session::BootOutcome oa, ob;
  for (int i = 0; i < boot; ++i) {
    oa = sa.RunBoot();
    ob = sb.RunBoot();
  }
  const auto diffs = sim::report::Diff(oa, ob);
  std::ostringstream out;
  out << "boot " << boot << ": " << diffs.size() << " difference" << (diffs.size() == 1 ? "" : "s") << " (" << a << " | " << b << ")\n";
  for (const auto& d : diffs) out << "  " << d.what << ": " << d.left << " | " << d.right << "\n";
  std::cout << out.str();
  return diffs.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Runs the chipset bring-up modules on a virtual platform."};
  app.require_subcommand(1);
  std::string board, trace;
  int boots = 1, boot = 1;
  bool json = false;
  std::vector<std::string> locs;

  CLI::App* run = app.add_subcommand("run", "boot the platform and report what the firmware did");
  run->add_option("--board", board, "board description (JSON with comments); default: the embedded board");
  run->add_option("--boots", boots, "boots in a row on the same hardware")->check(CLI::Range(1, 1000));
  run->add_flag("--json", json, "print the report as one JSON document");
  run->add_option("--trace", trace, "write every access as one JSON object per line to FILE");
  std::string timeline;
  run->add_option("--timeline", timeline, "write a trace-event timeline (modules, callbacks, polls) to FILE");

  CLI::App* get = app.add_subcommand("get", "print the final content of locations, one 0x... a line");
  get->add_option("--board", board, "board description; default: the embedded board");
  get->add_option("--boot", boot, "read after boot K (runs K boots)")->check(CLI::Range(1, 1000));
  get->add_option("LOC", locs, "io:0x1802/16 mem:0xfed1c000/32 cfg:00:1f.0+0xf0/32 msr:0x150 cmos:0x0a sb:0xea:0x2554")->required();

  CLI::App* diff = app.add_subcommand("diff", "compare two boards' boots: exit 0 when alike, 1 when they differ");
  std::vector<std::string> pair;
  diff->add_option("--boot", boot, "compare boot K of each (runs K boots)")->check(CLI::Range(1, 1000));
  diff->add_option("BOARDS", pair, "two board files (\"default\" for the embedded board)")->required()->expected(2);

  CLI::App* dump = app.add_subcommand(
      "dump", "print the configuration space of every function that answers, as `lspci -xxxx` does; decode it with "
              "`lspci -F FILE -vvv`");
  dump->add_option("--board", board, "board description; default: the embedded board");
  dump->add_option("--boot", boot, "dump after boot K (runs K boots)")->check(CLI::Range(1, 1000));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    if (auto nl = what.find('\n'); nl != std::string::npos) what = what.substr(0, nl);
    return Fail(what + " (see --help)");
  }
  try {
    if (*run) return Run(board, boots, json, trace, timeline);
    if (*diff) return Diff(pair[0], pair[1], boot);
    if (*dump) return Dump(board, boot);
    return Get(board, boot, locs);
  } catch (const sim::board::BoardError& e) {
    return Fail(e.what());
  }
}
