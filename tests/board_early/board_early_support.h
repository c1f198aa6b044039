// Helpers for the BoardEarly suites: boards that say only what a case needs (the "Setup" bytes,
// the hub, the sleep state), and lookups in what a boot left behind.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/sim_fixture.h"

namespace board_early_test {

using Json = nlohmann::ordered_json;
using Bytes = std::map<unsigned, std::vector<unsigned>>;  // offset -> bytes

// A variable item for the board's variable store.
inline Json Variable(const std::string& name, const std::string& guid, unsigned size, const Bytes& at = {}) {
  Json item = {{"name", name}, {"guid", guid}, {"size", size}};
  Json bytes = Json::object();
  for (const auto& [offset, values] : at) bytes[std::to_string(offset)] = values;
  if (!at.empty()) item["bytes_at"] = bytes;
  return item;
}
inline Json SetupVar(const Bytes& at, unsigned size = 1126) { return Variable("Setup", "SetupVariableGuid", size, at); }
inline Json MeSetup(unsigned byte14) { return Variable("MeBiosExtensionSetup", "MeBiosExtensionSetupGuid", 26, {{14, {byte14}}}); }

// A board overlay: the given variables replace the default board's, `extra` merges on top.
inline std::string Board(const std::vector<Json>& variables, const Json& extra = Json::object()) {
  Json overlay = extra;
  overlay["producers"]["variables"]["items"] = variables;
  return overlay.dump();
}
// The default board without any variables: every option at its built-in default.
inline std::string NoVariables(const Json& extra = Json::object()) { return Board({}, extra); }

// Another hub, without the default board's devices behind root ports (it may have none).
inline Json Hub(const std::string& deviceId) {
  return {{"hub", {{"device_id", deviceId}, {"root_ports", Json::array()}}}};
}

// Merges b into a (objects key by key).
inline Json Merge(Json a, const Json& b) {
  for (auto it = b.begin(); it != b.end(); ++it) {
    if (it.value().is_object() && a.contains(it.key()) && a[it.key()].is_object()) a[it.key()] = Merge(a[it.key()], it.value());
    else a[it.key()] = it.value();
  }
  return a;
}

// A field of the installed hub policy, by its dotted name.
inline const Json& Policy(const sim::session::BootOutcome& boot, const std::string& field) {
  static const Json missing;
  const Json& p = boot.records.contains("HubPolicyPpi") ? boot.records["HubPolicyPpi"] : missing;
  if (!p.is_object() || !p.contains(field)) {
    ADD_FAILURE() << "no policy field " << field;
    return missing;
  }
  return p[field];
}
inline std::uint64_t PolicyNum(const sim::session::BootOutcome& boot, const std::string& field) {
  const Json& v = Policy(boot, field);
  if (v.is_string()) return std::stoull(v.get<std::string>(), nullptr, 16);
  return v.is_number() ? v.get<std::uint64_t>() : ~0ull;
}

// Writes to one location during a boot, in order.
inline std::vector<std::uint64_t> WritesTo(const sim::session::BootOutcome& boot, const std::string& location) {
  std::vector<std::uint64_t> values;
  for (const auto& r : testsupport::Accesses(boot.trace, sim::hw::Dir::Write, location)) values.push_back(r.value);
  return values;
}
// The same, made by one module (its entry and its callbacks: actors named after it).
inline std::vector<std::uint64_t> WritesBy(const sim::session::BootOutcome& boot, const std::string& module,
                                           const std::string& location) {
  std::vector<std::uint64_t> values;
  for (const auto& r : testsupport::Accesses(boot.trace, sim::hw::Dir::Write, location))
    if (r.actor < boot.actors.size() && boot.actors[r.actor].rfind(module, 0) == 0) values.push_back(r.value);
  return values;
}
inline std::size_t ReadsOf(const sim::session::BootOutcome& boot, const std::string& location) {
  std::size_t n = 0;
  for (const auto& r : testsupport::Accesses(boot.trace, sim::hw::Dir::Read, location)) n += r.repeat;
  return n;
}

// Index of the first trace record that writes `location` (optionally with `value`); -1 if none.
inline long FirstWrite(const std::vector<sim::hw::TraceRecord>& trace, const std::string& location,
                       std::optional<std::uint64_t> value = std::nullopt) {
  const sim::hw::Location want = testsupport::Loc(location);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const auto& r = trace[i];
    if (r.dir == sim::hw::Dir::Write && r.Loc() == want && (!value || r.value == *value)) return long(i);
  }
  return -1;
}

inline std::vector<std::string> PpiNames(const sim::session::BootOutcome& boot) {
  std::vector<std::string> names;
  for (const auto& p : boot.ppis) names.push_back(p.name);
  return names;
}

inline bool Installed(const sim::session::BootOutcome& boot, const std::string& name) {
  for (const auto& p : boot.ppis)
    if (p.name == name) return true;
  return false;
}

}  // namespace board_early_test
