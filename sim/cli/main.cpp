// bringup-sim: runs the bring-up modules on a virtual platform described by a board file.
//
//   bringup-sim run [--board FILE] [--boots N] [--json] [--trace FILE] [--timeline FILE] [--margins FILE.svg]
//   bringup-sim get [--board FILE] [--boot K] LOC...
//   bringup-sim diff [--boot K] BOARD_A BOARD_B      ("default" names the embedded board)
//   bringup-sim dump [--board FILE] [--boot K]       (configuration space as `lspci -xxxx` prints it)
//
// Exit status: 0 success; 1 a boot that did not end as its board can (run) or boards that differ
// (diff); 2 bad input (board, location, option), with one line on stderr before any report;
// 3 output that could not be written.
//
// Each subcommand is a small struct: its options (Add) and what it does (Run). A new subcommand
// is one more struct and one more line in main.
#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "sim/board/platform.h"
#include "sim/hw/location.h"
#include "sim/hw/printable.h"
#include "sim/report/config_dump.h"
#include "sim/report/lane_margins.h"
#include "sim/report/report.h"
#include "sim/session/session.h"

#ifndef BRINGUP_VERSION
#define BRINGUP_VERSION "unknown"
#endif

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;       // a boot that failed, boards that differ
constexpr int kBadInput = 2;     // board, location or option
constexpr int kOutputFailed = 3; // a report, trace or timeline that could not be written

constexpr const char* kExitStatus =
    "Exit status: 0 success; 1 run: a boot hung, halted or a module returned an error (a boot may "
    "end in a reset the firmware asked for), diff: the boards differ; 2 bad input (board file, "
    "location, option), one line on stderr; 3 output that could not be written.";

// Every message is one line: whatever it quotes from the user has its control characters escaped.
void Say(const std::string& message) { std::cerr << "bringup-sim: " << sim::hw::Printable(message) << "\n"; }

int Fail(const std::string& message) {
  Say(message);
  return kBadInput;
}

std::string WhyNot() { return errno ? std::string(" (") + std::strerror(errno) + ")" : std::string(); }

// Writes `text` to standard output and makes sure it arrived (a full disk, a closed pipe).
int Emit(const std::string& text) {
  errno = 0;
  std::cout << text;
  std::cout.flush();
  if (!std::cout) {
    Say("cannot write the report to standard output" + WhyNot());
    return kOutputFailed;
  }
  return kOk;
}

// An output file named by an option: opened before the boots run, so a path that cannot be
// created is refused as bad input; written and closed after, with every failure reported.
class OutputFile {
 public:
  OutputFile(std::string what, std::string path) : what_(std::move(what)), path_(std::move(path)) {}
  bool Wanted() const { return !path_.empty(); }
  std::ostream& Stream() { return out_; }
  // kOk, or the exit status after saying why.
  int Open() {
    if (!Wanted()) return kOk;
    errno = 0;
    out_.open(path_, std::ios::trunc);
    return out_ ? kOk : Fail("cannot write the " + what_ + " file '" + path_ + "'" + WhyNot());
  }
  int Close() {
    if (!Wanted()) return kOk;
    errno = 0;
    out_.flush();
    const bool written = bool(out_);
    out_.close();
    if (written && out_) return kOk;
    Say("cannot write the " + what_ + " file '" + path_ + "'" + WhyNot());
    return kOutputFailed;
  }

 private:
  std::string what_, path_;
  std::ofstream out_;
};

// True when both name one existing file (whatever the spelling of the paths).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (a.empty() || b.empty() || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b && !a.empty();
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// --board: absent means the embedded default board; an empty name is refused, not taken as absent.
struct BoardOption {
  std::optional<std::string> path;

  void Add(CLI::App* cmd) {
    cmd->add_option("--board", path, "board description (JSON with comments); default: the embedded board");
  }
  std::unique_ptr<sim::board::Platform> Load() const {
    return path ? sim::board::LoadPlatformFile(*path) : sim::board::LoadDefaultPlatform();
  }
};

struct RunCommand {
  BoardOption board;
  int boots = 1;
  bool json = false;
  std::string tracePath, timelinePath, marginsPath;

  CLI::App* Add(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("run", "boot the platform and report what the firmware did");
    board.Add(cmd);
    cmd->add_option("--boots", boots, "boots in a row on the same hardware")->check(CLI::Range(1, 1000));
    cmd->add_flag("--json", json, "print the report as one JSON document");
    cmd->add_option("--trace", tracePath, "write every access as one JSON object per line to FILE");
    cmd->add_option("--timeline", timelinePath, "write a trace-event timeline (modules, callbacks, polls) to FILE");
    cmd->add_option("--margins", marginsPath,
                    "draw the last boot's graphics-port lane margins per candidate preset, the choice marked, as an "
                    "SVG picture to FILE");
    return cmd;
  }

  int Run() {
    auto platform = board.Load();
    // Opening an output truncates it: never the board just read, never the other output.
    if (!tracePath.empty() && SameFile(tracePath, timelinePath)) return Fail("--trace and --timeline name the same file");
    for (const std::string* other : {&tracePath, &timelinePath})
      if (!marginsPath.empty() && SameFile(marginsPath, *other)) return Fail("--margins and another output name the same file");
    for (const std::string* out : {&tracePath, &timelinePath, &marginsPath})
      if (board.path && SameFile(*out, *board.path)) return Fail("'" + *out + "' is the board file: it would be overwritten");
    if (!marginsPath.empty() && !sim::report::ReadLaneMargins(*platform->machine))
      return Fail("--margins: the board has no graphics-port lanes to draw");
    OutputFile trace("trace", tracePath), timeline("timeline", timelinePath), margins("margin picture", marginsPath);
    if (int s = trace.Open()) return s;
    if (int s = timeline.Open()) return s;
    if (int s = margins.Open()) return s;
    sim::session::Session session(*platform);
    std::vector<sim::session::BootOutcome> outcomes;
    for (int i = 0; i < boots; ++i) outcomes.push_back(session.RunBoot());
    // The whole report is built before anything is printed: never a partial report.
    std::ostringstream out;
    if (json) out << sim::report::RunJson(outcomes).dump(2) << "\n";
    else sim::report::WriteText(out, platform->name, outcomes);
    if (trace.Wanted()) sim::report::WriteTraceLines(trace.Stream(), outcomes);
    if (timeline.Wanted()) timeline.Stream() << sim::report::Timeline(outcomes).dump() << "\n";
    // The picture shows the hardware as the last boot left it.
    if (margins.Wanted())
      margins.Stream() << sim::report::MarginPictureSvg(sim::report::LaneMarginPicture(
          *sim::report::ReadLaneMargins(*platform->machine), platform->name, unsigned(outcomes.size())));
    int status = Emit(out.str());
    for (OutputFile* f : {&trace, &timeline, &margins})
      if (int s = f->Close(); s && !status) status = s;
    if (status) return status;
    for (const auto& b : outcomes)
      if (const std::string problem = sim::session::BootProblem(b); !problem.empty()) {
        Say("boot " + std::to_string(b.index) + ": " + problem);
        status = kFailed;
      }
    return status;
  }
};

struct GetCommand {
  BoardOption board;
  int boot = 1;
  std::vector<std::string> locs;

  CLI::App* Add(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("get", "print the final content of locations, one 0x... a line");
    board.Add(cmd);
    cmd->add_option("--boot", boot, "read after boot K (runs K boots)")->check(CLI::Range(1, 1000));
    cmd->add_option("LOC", locs, "io:0x1802/16 mem:0xfed1c000/32 cfg:00:1f.0+0xf0/32 msr:0x150 cmos:0x0a sb:0xea:0x2554")
        ->required();
    return cmd;
  }

  int Run() {
    std::vector<sim::hw::Location> parsed;
    for (const auto& text : locs) {
      std::string error;
      auto loc = sim::hw::ParseLocation(text, &error);
      if (!loc) return Fail(error);
      parsed.push_back(*loc);
    }
    auto platform = board.Load();
    sim::session::Session session(*platform);
    for (int i = 0; i < boot; ++i) session.RunBoot();
    std::ostringstream out;
    for (const auto& loc : parsed) {
      auto v = platform->machine->Peek(loc);
      if (!v) return Fail("nothing holds " + sim::hw::FormatLocation(loc) + " on this board after boot " + std::to_string(boot));
      out << sim::hw::Hex(*v, loc.width) << "\n";
    }
    return Emit(out.str());
  }
};

struct DiffCommand {
  int boot = 1;
  std::vector<std::string> pair;

  CLI::App* Add(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("diff", "compare two boards' boots: exit 0 when alike, 1 when they differ");
    cmd->add_option("--boot", boot, "compare boot K of each (runs K boots)")->check(CLI::Range(1, 1000));
    cmd->add_option("BOARDS", pair, "two board files (\"default\" for the embedded board)")->required()->expected(2);
    return cmd;
  }

  static std::unique_ptr<sim::board::Platform> Load(const std::string& name) {
    return name == "default" ? sim::board::LoadDefaultPlatform() : sim::board::LoadPlatformFile(name);
  }

  int Run() {
    auto left = Load(pair[0]);
    auto right = Load(pair[1]);
    sim::session::Session sa(*left), sb(*right);
    sim::session::BootOutcome oa, ob;
    for (int i = 0; i < boot; ++i) {
      oa = sa.RunBoot();
      ob = sb.RunBoot();
    }
    const auto diffs = sim::report::Diff(oa, ob);
    std::ostringstream out;
    out << "boot " << boot << ": " << diffs.size() << " difference" << (diffs.size() == 1 ? "" : "s") << " ("
        << sim::hw::Printable(pair[0]) << " | " << sim::hw::Printable(pair[1]) << ")\n";
    for (const auto& d : diffs) out << "  " << d.what << ": " << d.left << " | " << d.right << "\n";
    if (int s = Emit(out.str())) return s;
    return diffs.empty() ? kOk : kFailed;
  }
};

struct DumpCommand {
  BoardOption board;
  int boot = 1;

  CLI::App* Add(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand(
        "dump", "print the configuration space of every function that answers, as `lspci -xxxx` does; decode it with "
                "`lspci -F FILE -vvv`");
    board.Add(cmd);
    cmd->add_option("--boot", boot, "dump after boot K (runs K boots)")->check(CLI::Range(1, 1000));
    return cmd;
  }

  int Run() {
    auto platform = board.Load();
    sim::session::Session session(*platform);
    for (int i = 0; i < boot; ++i) session.RunBoot();
    std::ostringstream out;
    sim::report::WriteLspciDump(out, sim::report::ReadConfigSpaces(*platform->machine));
    return Emit(out.str());
  }
};

// CLI11 prints help and version itself; make sure they arrived, too.
int Finish(int status) {
  errno = 0;
  std::cout.flush();
  if (!std::cout && status == kOk) {
    Say("cannot write to standard output" + WhyNot());
    return kOutputFailed;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Runs the chipset bring-up modules on a virtual platform."};
  app.footer(kExitStatus);
  app.set_version_flag("--version", std::string("bringup-sim ") + BRINGUP_VERSION);
  app.require_subcommand(1);

  RunCommand run;
  GetCommand get;
  DiffCommand diff;
  DumpCommand dump;
  CLI::App* runCmd = run.Add(app);
  CLI::App* getCmd = get.Add(app);
  CLI::App* diffCmd = diff.Add(app);
  CLI::App* dumpCmd = dump.Add(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return Finish(app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return Finish(app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    return Finish(app.exit(e));
  } catch (const CLI::ParseError& e) {
    return Fail(std::string(e.what()) + " (see --help)");
  }
  try {
    if (*runCmd) return Finish(run.Run());
    if (*diffCmd) return Finish(diff.Run());
    if (*getCmd) return Finish(get.Run());
    if (*dumpCmd) return Finish(dump.Run());
  } catch (const sim::board::BoardError& e) {
    return Fail(e.what());
  }
  return Fail("no subcommand (see --help)");
}
