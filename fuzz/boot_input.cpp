#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/board_input.h"
#include "sim/board/platform.h"
#include "sim/report/report.h"
#include "sim/session/session.h"

namespace fuzzing {
namespace {

using Json = sim::board::Json;

// A boot may poll a register that never changes until the watchdog ends it. The harness keeps
// that within a host second: the watchdog at most one virtual second (the slowest example board
// needs 0.6 s), and accesses no cheaper than by default, so a board cannot buy more accesses
// per virtual second.
constexpr std::uint64_t kWatchdogMs = 1000;
constexpr struct {
  const char* key;
  std::uint64_t floorNs;
} kCostFloors[] = {{"io_ns", 500}, {"mem_ns", 120}, {"msr_ns", 80}, {"cpuid_ns", 100}};

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> pieces;
  const std::string_view sep = kBootInputSeparator;
  for (;;) {
    const auto at = text.find(sep);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + sep.size());
  }
  pieces.push_back(text);
  return pieces;
}

std::string Hex(std::string_view bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

void Bound(Json& board) {
  Json& timing = board["timing"];
  if (!timing.is_object()) timing = Json::object();
  auto number = [](const Json& j, std::uint64_t def) {
    auto v = sim::board::BoardNode::ParseNumber(j);
    return v ? *v : def;
  };
  timing["watchdog_ms"] = std::min(timing.contains("watchdog_ms") ? number(timing["watchdog_ms"], kWatchdogMs) : kWatchdogMs, kWatchdogMs);
  if (timing["watchdog_ms"] == 0) timing["watchdog_ms"] = 1;
  for (const auto& c : kCostFloors)
    if (timing.contains(c.key)) timing[c.key] = std::max(number(timing[c.key], c.floorNs), c.floorNs);
}

// Sets the variable's content, replacing whatever the board says about it.
void SetVariable(Json& board, const FuzzedVariable& var, std::string_view bytes) {
  Json& producers = board["producers"];
  if (!producers.is_object()) producers = Json::object();
  Json& variables = producers["variables"];
  if (!variables.is_object()) variables = Json::object();
  Json& items = variables["items"];
  if (!items.is_array()) items = Json::array();
  Json item = {{"name", var.name}, {"guid", var.guid}, {"data", Hex(bytes)}};
  for (auto& existing : items)
    if (existing.is_object() && existing.value("name", Json()) == var.name) {
      existing = item;
      return;
    }
  items.push_back(item);
}

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};

}  // namespace

std::string BootInput(const std::string& board, const std::string* variables, std::size_t count) {
  std::string out = board;
  for (std::size_t i = 0; i < count; ++i) out += kBootInputSeparator + variables[i];
  return out;
}

std::optional<std::string> BootBoard(std::string_view input) {
  const auto pieces = Split(input);
  Json board;
  try {
    board = pieces[0].empty() ? Json::parse(sim::board::DefaultBoardText(), nullptr, true, true)
                              : Json::parse(pieces[0], nullptr, true, true);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // not JSON: the board harness covers the loader's answer
  }
  if (!board.is_object()) return std::nullopt;
  Bound(board);
  for (std::size_t i = 1; i < pieces.size() && i <= std::size(kBootVariables); ++i) SetVariable(board, kBootVariables[i - 1], pieces[i]);
  return board.dump();
}

bool CheckBootInput(const std::uint8_t* data, std::size_t size) {
  const auto text = BootBoard(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return false;
  std::unique_ptr<sim::board::Platform> platform;
  try {
    platform = sim::board::LoadPlatform(*text, "fuzz");
  } catch (const sim::board::BoardError&) {
    return false;  // refused: the board harness checks how
  }
  sim::session::Session session(*platform);
  std::vector<sim::session::BootOutcome> outcomes;
  outcomes.push_back(session.RunBoot());
  // A reset the firmware asked for: the boot after it reads what the first one left.
  if (outcomes.back().end == sim::hw::EndReason::Reset) outcomes.push_back(session.RunBoot());
  for (const auto& b : outcomes) {
    if (b.endNs < b.startNs || b.endNs - b.startNs > kWatchdogMs * 1'000'000 + 1'000'000)
      throw std::logic_error("a boot ran past its watchdog");
    (void)sim::session::BootProblem(b);
  }
  // Every report builds from whatever the boot left behind.
  NullBuffer null;
  std::ostream sink(&null);
  sim::report::WriteText(sink, platform->name, outcomes);
  sink << sim::report::RunJson(outcomes).dump();
  sim::report::WriteTraceLines(sink, outcomes);
  sink << sim::report::Timeline(outcomes).dump();
  return true;
}

}  // namespace fuzzing
