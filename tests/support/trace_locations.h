// Locations in the trace by name, and what a trace did at one: the helpers the register-level
// tests of the graphics port share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/hw/location.h"
#include "sim/hw/trace.h"
#include "tests/support/sim_fixture.h"

namespace testsupport {

// "cfg:BB:DD.F+0xRRR/W" of a function's register.
inline std::string CfgAt(unsigned bus, unsigned dev, unsigned fn, unsigned reg, unsigned bits = 32) {
  return sim::hw::FormatLocation(sim::hw::Location::Cfg(bus, dev, fn, reg, bits / 8));
}
// A register of graphics-port root port 0:1.fn, of the host bridge, an I/O port.
inline std::string Port(unsigned fn, unsigned reg, unsigned bits = 32) { return CfgAt(0, 1, fn, reg, bits); }
inline std::string HostBridge(unsigned reg, unsigned bits = 32) { return CfgAt(0, 0, 0, reg, bits); }
inline std::string Io(unsigned port, unsigned bits = 32) {
  return sim::hw::FormatLocation({sim::hw::Space::Io, port, bits / 8});
}

// Writes (values in order) at one location, and reads of it counted with their repeats.
inline std::vector<std::uint64_t> Writes(const std::vector<sim::hw::TraceRecord>& t, const std::string& loc) {
  std::vector<std::uint64_t> out;
  for (const auto& r : Accesses(t, sim::hw::Dir::Write, loc)) out.push_back(r.value);
  return out;
}
inline std::uint64_t Reads(const std::vector<sim::hw::TraceRecord>& t, const std::string& loc) {
  std::uint64_t n = 0;
  for (const auto& r : Accesses(t, sim::hw::Dir::Read, loc)) n += r.repeat;
  return n;
}

}  // namespace testsupport
