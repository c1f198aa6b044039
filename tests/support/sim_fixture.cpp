/*
 * Turns the default board plus a small overlay into a platform, then either boots it through a
 * session or keeps a live foundation on it for calling firmware code directly. Both routes load
 * the board through the same merge and name registers by location text, which Loc parses. The
 * remaining functions filter and count the trace records that a run leaves behind.
 */
#include "tests/support/sim_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "sim/hw/location.h"

namespace testsupport {

std::string BoardWith(const std::string& overlay) {
  auto base = nlohmann::ordered_json::parse(sim::board::DefaultBoardText(), nullptr, true, true);
  auto patch = nlohmann::ordered_json::parse(overlay, nullptr, true, true);
  std::function<void(nlohmann::ordered_json&, const nlohmann::ordered_json&)> merge = [&](auto& into, const auto& from) {
    for (auto it = from.begin(); it != from.end(); ++it) {
      // Recurses only when both sides are objects, so changing one hub key keeps the others. An
      // array replaces the old one whole, and a null is stored rather than deleting the key.
      if (it.value().is_object() && into.contains(it.key()) && into[it.key()].is_object()) merge(into[it.key()], it.value());
      else into[it.key()] = it.value();
    }
  };
  merge(base, patch);
  return base.dump(2);
}

std::unique_ptr<sim::board::Platform> MakePlatform(const std::string& overlay) {
  return sim::board::LoadPlatform(BoardWith(overlay), "test board");
}

sim::hw::Location Loc(const std::string& text) {
  std::string error;
  auto loc = sim::hw::ParseLocation(text, &error);
  if (!loc) throw std::invalid_argument(error);
  return *loc;
}

// Only BoardError becomes text; an overlay that is not valid JSON still throws out of here.
std::string BoardLoadError(const std::string& overlay) {
  try {
    MakePlatform(overlay);
  } catch (const sim::board::BoardError& e) {
    return e.what();
  }
  return "";
}

// The machine is made active and its boot started before the foundation is built on it. Members
// are destroyed in reverse order of declaration, so platform_ has to stay declared first.
MachineFixture::MachineFixture(const std::string& overlay) : platform_(MakePlatform(overlay)) {
  active_ = std::make_unique<sim::hw::ActiveMachineScope>(*platform_->machine);
  platform_->machine->StartBoot();
  foundation_ = std::make_unique<sim::foundation::Foundation>(*platform_->machine, platform_->foundationConfig);
}

MachineFixture::~MachineFixture() = default;

void MachineFixture::StartProducers() {
  producers_ = platform_->MakeProducers();
  for (auto& p : producers_) p->Start(*foundation_);
}

// The result refers to the tracer's own records, which the next Run clears; copy it to compare two
// runs.
const std::vector<sim::hw::TraceRecord>& MachineFixture::Run(const std::function<void()>& op, const std::string& actor) {
  M().Tracer().Clear();
  sim::foundation::Foundation::ActorScope scope(*foundation_, actor);
  op();
  return M().Tracer().Records();
}

// Throws when nothing answers at the location, so a mistyped register cannot pass for one that
// reads zero.
std::uint64_t MachineFixture::Get(const std::string& location) {
  auto v = M().Peek(Loc(location));
  if (!v) throw std::runtime_error("nothing holds " + location);
  return *v;
}

void MachineFixture::Set(const std::string& location, std::uint64_t value) {
  if (!M().Poke(Loc(location), value)) throw std::runtime_error("nothing holds " + location);
}

Booted BootBoard(const std::string& overlay, int boots) {
  Booted b{MakePlatform(overlay), {}};
  sim::session::Session session(*b.platform);
  for (int i = 0; i < boots; ++i) b.boots.push_back(session.RunBoot());
  return b;
}

// Reads the machine as the last boot left it, not the state after an earlier one.
std::uint64_t Booted::Get(const std::string& location) const {
  auto v = platform->machine->Peek(Loc(location));
  if (!v) throw std::runtime_error("nothing holds " + location);
  return *v;
}

std::vector<sim::hw::TraceRecord> Accesses(const std::vector<sim::hw::TraceRecord>& trace, sim::hw::Dir dir,
                                           const std::string& location) {
  std::vector<sim::hw::TraceRecord> out;
  std::optional<sim::hw::Location> want;
  if (!location.empty()) want = Loc(location);
  for (const auto& r : trace) {
    if (r.dir != dir) continue;
    // The width must match too: a 32-bit read at an address is not found when asking for 8 bits
    // there. An empty location turns this filter off.
    if (want && !(r.space == want->space && r.address == want->address && r.width == want->width)) continue;
    out.push_back(r);
  }
  return out;
}

}  // namespace testsupport

namespace testsupport {

bool IsScanProbe(const sim::hw::TraceRecord& r) {
  if (r.space != sim::hw::Space::Cfg || r.status != sim::hw::AccessStatus::Unclaimed) return false;
  // The low 12 bits are the register offset within one function, so this accepts only 16-bit
  // accesses to register 0.
  if ((r.address & 0xFFF) != 0 || r.width != 2) return false;
  return r.dir == sim::hw::Dir::Read || r.value == 0;
}

std::uint64_t UnclaimedBesidesProbes(const sim::session::BootOutcome& b) {
  std::uint64_t probes = 0;
  for (const auto& r : b.trace)
    if (IsScanProbe(r)) probes += r.repeat;
  return b.unclaimed - probes;
}

}  // namespace testsupport
