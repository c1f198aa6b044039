// Host-time benchmark: a default boot end to end, raw simulated accesses per host second, and
// board loading against the number of `init` keys (it must grow in proportion: a lookup that scans
// its object makes it quadratic). Each figure is the median of several runs.
// Usage: bringup-bench [RUNS] [BOARD]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "firmware/platform/pci_config.h"
#include "firmware/platform/register_access.h"
#include "sim/board/platform.h"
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string board = argc > 2 ? argv[2] : "";

  std::vector<double> bootSeconds, bootRates;
  std::uint64_t accesses = 0;
  double virtualUs = 0;
  for (int i = 0; i < runs; ++i) {
    auto platform = board.empty() ? sim::board::LoadDefaultPlatform() : sim::board::LoadPlatformFile(board);
    sim::session::Session session(*platform);
    const auto t0 = Clock::now();
    const auto outcome = session.RunBoot();
    const auto t1 = Clock::now();
    bootSeconds.push_back(Seconds(t0, t1));
    accesses = outcome.reads + outcome.writes;
    virtualUs = double(outcome.endNs - outcome.startNs) / 1000.0;
    bootRates.push_back(double(accesses) / std::max(Seconds(t0, t1), 1e-9));
  }

  // Raw access rate: configuration reads through the ports (two accesses each) and timer reads.
  std::vector<double> rawRates;
  constexpr int kLoops = 200000;
  for (int i = 0; i < runs; ++i) {
    auto platform = sim::board::LoadPlatform(sim::board::DefaultBoardText(), "bench");
    sim::hw::Machine& m = *platform->machine;
    m.Tracer().SetRecording(true);
    sim::hw::ActiveMachineScope active(m);
    m.StartBoot();
    const auto t0 = Clock::now();
    std::uint32_t sink = 0;
    for (int k = 0; k < kLoops; ++k) {
      sink += pci::Port::Read16(pci::Offset(0, 31, 0, 0x02));
      sink += reg::Mem::Read32(0xFEF00000 + (k & 0xFF) * 4);
    }
    const auto t1 = Clock::now();
    if (sink == 42) std::puts("");
    rawRates.push_back(double(3 * kLoops) / Seconds(t0, t1));
  }

  std::vector<std::pair<int, double>> loads;
  for (int keys : {40'000, 1'000'000}) {
    const std::string text = InitKeysBoard(keys);
    std::vector<double> seconds;
    for (int i = 0; i < std::min(runs, 3); ++i) {
      const auto t0 = Clock::now();
      auto platform = sim::board::LoadPlatform(text, "bench");
      seconds.push_back(Seconds(t0, Clock::now()));
    }
    loads.emplace_back(keys, Median(seconds));
  }

  std::printf("default boot: %.3f ms host time (median of %d), %llu accesses, %.1f us virtual, %.2f M accesses/s\n",
              Median(bootSeconds) * 1e3, runs, static_cast<unsigned long long>(accesses), virtualUs, Median(bootRates) / 1e6);
  std::printf("raw accesses: %.2f M simulated accesses per host second (median of %d, traced)\n", Median(rawRates) / 1e6, runs);
  for (const auto& [keys, s] : loads)
    std::printf("board load: %d init keys in %.3f s (%.2f us a key)\n", keys, s, s * 1e6 / keys);
  return 0;
}
