// Host-time benchmark, each figure the median of several runs, printed beside its target:
//  - a default boot end to end, against a plain replay of that boot's own trace through a flat
//    table (every access looked up and stored in a hash table, nothing modelled): the model may
//    cost at most ten times what merely replaying its accesses costs;
//  - raw traced accesses per host second on a steady machine (configuration reads through the
//    ports and memory reads), against ten million;
//  - board loading against the number of `init` keys (it must grow in proportion: a lookup that
//    scans its object makes it quadratic);
//  - the graphics port over two boots with the saved block carried (the default board and the
//    preset-search board): per boot the virtual time of the port's span (first to last access of
//    the root ports 0:1.x) and of the margin measurement (first to last access of the error
//    counters 0:7.0), and the boot's host time. The second boot reuses the saved presets: its
//    graphics-port time must be at most a tenth of the first's.
// Usage: bringup-bench [RUNS] [BOARD] [boots-only]   (the last for profiling the boot alone)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "firmware/platform/pci_config.h"
#include "firmware/platform/register_access.h"
#include "sim/board/platform.h"
#include "sim/report/lane_margins.h"
#include "sim/session/session.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A board of `keys` distinct sideband registers to set.
std::string InitKeysBoard(int keys) {
  std::string text = "{\"init\": {";
  char buf[64];
  for (int i = 0; i < keys; ++i) {
    std::snprintf(buf, sizeof buf, "%s\"sb:0x%02x:0x%04x\": %d", i ? ", " : "", i >> 14, (i & 0x3FFF) * 4, i);
    text += buf;
  }
  return text + "}}";
}

// The trace replayed access by access through one flat table keyed by location: reads take the
// stored value, writes store theirs. What any simulator must at least do per access.
double ReplaySeconds(const std::vector<sim::hw::TraceRecord>& trace, std::uint64_t& sink) {
  std::unordered_map<std::uint64_t, std::uint64_t> table;
  table.reserve(4096);
  const auto t0 = Clock::now();
  for (const auto& r : trace) {
    const std::uint64_t key = std::uint64_t(r.space) << 56 | std::uint64_t(r.width) << 48 | (r.address & 0xFFFFFFFFFFFFull);
    for (std::uint32_t k = 0; k < r.repeat; ++k) {
      if (r.dir == sim::hw::Dir::Write) {
        table[key] = r.value;
      } else {
        auto it = table.find(key);
        sink += it == table.end() ? r.value : it->second;
      }
    }
  }
  return Seconds(t0, Clock::now());
}

struct GraphicsPortBoot {
  double portMs = 0, searchMs = 0, hostMs = 0;
  bool searched = false;
};

// Two boots in one session (the later phase carries the saved block into the second), each
// figure the median over the runs.
std::vector<GraphicsPortBoot> GraphicsPortBoots(const std::string& board, int runs) {
  std::vector<std::vector<GraphicsPortBoot>> all(2);
  for (int i = 0; i < runs; ++i) {
    auto platform = board.empty() ? sim::board::LoadDefaultPlatform() : sim::board::LoadPlatformFile(board);
    sim::session::Session session(*platform);
    for (int b = 0; b < 2; ++b) {
      const auto t0 = Clock::now();
      const auto outcome = session.RunBoot();
      GraphicsPortBoot g;
      g.hostMs = Seconds(t0, Clock::now()) * 1e3;
      if (const auto span = sim::report::GraphicsPortSpan(outcome.trace)) g.portMs = span->Ms();
      if (const auto span = sim::report::ErrorCounterSpan(outcome.trace)) {
        g.searchMs = span->Ms();
        g.searched = true;
      }
      all[b].push_back(g);
    }
  }
  std::vector<GraphicsPortBoot> out;
  for (auto& boots : all) {
    auto pick = [&](double GraphicsPortBoot::*field) {
      std::vector<double> v;
      for (const auto& g : boots) v.push_back(g.*field);
      return Median(v);
    };
    out.push_back({pick(&GraphicsPortBoot::portMs), pick(&GraphicsPortBoot::searchMs), pick(&GraphicsPortBoot::hostMs),
                   boots.front().searched});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string board = argc > 2 ? argv[2] : "";
  const bool bootsOnly = argc > 3 && std::string(argv[3]) == "boots-only";

  std::vector<double> bootSeconds, replaySeconds;
  std::uint64_t accesses = 0, sink = 0;
  double virtualUs = 0;
  for (int i = 0; i < runs; ++i) {
    auto platform = board.empty() ? sim::board::LoadDefaultPlatform() : sim::board::LoadPlatformFile(board);
    sim::session::Session session(*platform);
    const auto t0 = Clock::now();
    const auto outcome = session.RunBoot();
    const auto t1 = Clock::now();
    bootSeconds.push_back(Seconds(t0, t1));
    replaySeconds.push_back(ReplaySeconds(outcome.trace, sink));
    accesses = outcome.reads + outcome.writes;
    virtualUs = double(outcome.endNs - outcome.startNs) / 1000.0;
  }

  // Raw access rate on one machine across the runs, as a session of several boots keeps it.
  std::vector<double> rawRates;
  const int kLoops = bootsOnly ? 1 : 200000;
  auto platform = sim::board::LoadPlatform(sim::board::DefaultBoardText(), "bench");
  sim::hw::Machine& m = *platform->machine;
  m.Tracer().SetRecording(true);
  sim::hw::ActiveMachineScope active(m);
  for (int i = 0; i < runs; ++i) {
    m.Tracer().Clear();
    m.StartBoot();
    const auto t0 = Clock::now();
    std::uint32_t raw = 0;
    for (int k = 0; k < kLoops; ++k) {
      raw += pci::Port::Read16(pci::Offset(0, 31, 0, 0x02));
      raw += reg::Mem::Read32(0xFEF00000 + (k & 0xFF) * 4);
    }
    const auto t1 = Clock::now();
    sink += raw;
    rawRates.push_back(double(3 * kLoops) / Seconds(t0, t1));
  }

  std::vector<std::pair<int, double>> loads;
  for (int keys : {40'000, 1'000'000}) {
    if (bootsOnly) break;
    const std::string text = InitKeysBoard(keys);
    std::vector<double> seconds;
    for (int i = 0; i < std::min(runs, 3); ++i) {
      const auto t0 = Clock::now();
      auto loaded = sim::board::LoadPlatform(text, "bench");
      seconds.push_back(Seconds(t0, Clock::now()));
    }
    loads.emplace_back(keys, Median(seconds));
  }

  std::vector<std::pair<std::string, std::vector<GraphicsPortBoot>>> graphics;
  if (!bootsOnly)
    for (const std::string& b : {std::string(), std::string(BRINGUP_SOURCE_DIR) + "/boards/preset-search.jsonc"})
      graphics.emplace_back(b.empty() ? "default" : "preset-search", GraphicsPortBoots(b, std::min(runs, 3)));

  const double boot = Median(bootSeconds), replay = Median(replaySeconds), rate = Median(rawRates);
  std::printf("default boot:  %.3f ms host time (median of %d), %llu accesses, %.1f us virtual\n", boot * 1e3, runs,
              static_cast<unsigned long long>(accesses), virtualUs);
  std::printf("flat replay:   %.3f ms for the same trace; boot / replay = %.1f x   (target: at most 10 x)  %s\n",
              replay * 1e3, boot / replay, boot / replay <= 10.0 ? "met" : "NOT MET");
  std::printf("raw accesses:  %.2f M traced simulated accesses per host second   (target: at least 10 M)  %s\n",
              rate / 1e6, rate >= 10e6 ? "met" : "NOT MET");
  for (const auto& [keys, secs] : loads)
    std::printf("board load:    %d init keys in %.3f s (%.2f us a key)\n", keys, secs, secs * 1e6 / keys);
  for (const auto& [name, boots] : graphics) {
    for (std::size_t b = 0; b < boots.size(); ++b) {
      const GraphicsPortBoot& g = boots[b];
      std::printf("graphics port: %s boot %zu: %.3f ms virtual (0:1.x first to last access), measurement %s, boot %.3f ms host\n",
                  name.c_str(), b + 1, g.portMs, g.searched ? (std::to_string(g.searchMs) + " ms virtual (0:7.0 first to last access)").c_str() : "none",
                  g.hostMs);
    }
    const double first = boots[0].portMs, second = boots[1].portMs;
    std::printf("graphics port: %s boot 2 / boot 1 = %.3f   (target: at most 0.1 once the search runs)  %s\n", name.c_str(),
                first > 0 ? second / first : 0.0,
                !boots[0].searched ? "no search ran" : second <= first / 10.0 ? "met" : "NOT MET");
  }
  if (sink == 42) std::puts("");
  return 0;
}
