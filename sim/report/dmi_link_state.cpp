// The DMI link as a boot left it: the speed each end allows, targets and runs at, and for each
// virtual channel whether each end enabled it, with which ID, and whether it negotiated. Read
// through the registers both ends expose (DmiBar and Rcba, wherever their bases put them).
#include <string>

#include "sim/hw/devices/agent_dmi.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/devices/hub_dmi.h"
#include "sim/hw/location.h"
#include "sim/report/hardware_state.h"

namespace sim::report {
namespace {

// Only the low four bits pick the speed, so callers can pass a whole capability, status or control
// register: a value ending in hex digit 3 reads as 8 GT/s. A code outside 1 to 3 is shown as its
// number.
std::string Speed(std::uint64_t code) {
  switch (code & 0xF) {
    case 1: return "2.5 GT/s";
    case 2: return "5 GT/s";
    case 3: return "8 GT/s";
  }
  return "code " + std::to_string(code & 0xF);
}

std::optional<std::uint64_t> Peek(const hw::Machine& m, std::uint64_t address, unsigned width) {
  return m.Peek(hw::Location{hw::Space::Mem, address, width});
}

// Finds both register blocks through their base registers, reports each end on its own and
// compares the virtual channels only when both ends are reachable. A register read that yields
// nothing counts as 0, so it shows as "code 0" or as a disabled channel.
void ReportDmi(const hw::Machine& m, nlohmann::ordered_json& out) {
  const auto dmiBar = m.Peek(hw::Location::Cfg(0, 0, 0, hw::hostbridge::kDmiBar, 4));
  const auto rcba = m.Peek(hw::Location::Cfg(0, 31, 0, hw::lpc::kRcba, 4));
  out = nlohmann::ordered_json::object();
  // Bit 0 of a base register is its enable; a base that could not be read counts as not enabled.
  const bool agentUp = dmiBar && (*dmiBar & 1);
  const bool hubUp = rcba && (*rcba & 1);
  const std::uint64_t agent = agentUp ? (*dmiBar & ~0xFFFull) : 0;
  // The mask drops the enable along with the other low bits: 0xFED1C001 gives 0xFED1C000, to which
  // the offset of the port's registers is added.
  const std::uint64_t hub = hubUp ? (*rcba & ~0x3FFFull) + hw::dmi::kPortOffset : 0;
  if (agentUp) {
    // One read serves both the current speed in the low four bits and the training flag in bit 11.
    const std::uint64_t status = Peek(m, agent + hw::agent_dmi::kLinkStatus, 2).value_or(0);
    out["agent"] = {{"max_speed", Speed(Peek(m, agent + hw::agent_dmi::kLinkCapability, 4).value_or(0))},
                    {"target_speed", Speed(Peek(m, agent + hw::agent_dmi::kLinkControl2, 4).value_or(0))},
                    {"current_speed", Speed(status)},
                    {"training", (status & 0x0800) != 0}};
  } else {
    out["agent"] = "DmiBar not enabled";
  }
  if (hubUp) {
    const std::uint64_t status = Peek(m, hub + hw::dmi::kLinkStatus, 2).value_or(0);
    out["hub"] = {{"max_speed", Speed(Peek(m, hub + hw::dmi::kLinkCapability, 4).value_or(0))},
                  {"target_speed", Speed(Peek(m, hub + hw::dmi::kLinkControl2, 2).value_or(0))},
                  {"current_speed", Speed(status)}};
  } else {
    out["hub"] = "Rcba not enabled";
  }
  // Negotiation needs both ends, so "channels" is absent when either base is disabled.
  if (!agentUp || !hubUp) return;
  auto channels = nlohmann::ordered_json::array();
  for (unsigned c = 0; c < 4; ++c) {
    const std::uint64_t a = Peek(m, agent + hw::agent_dmi::kChannelControl[c], 4).value_or(0);
    const std::uint64_t h = Peek(m, hub + hw::dmi::kChannelControl[c], 4).value_or(0);
    const std::uint64_t as = Peek(m, agent + hw::agent_dmi::kChannelStatus[c], 2).value_or(0);
    const std::uint64_t hs = Peek(m, hub + hw::dmi::kChannelStatus[c], 2).value_or(0);
    // Bit 31 enables the channel, the ID starts at bit 24 and the low byte holds the traffic
    // classes: 0x81000002 is enabled, with ID 1 and class byte 0x02.
    const bool ae = a & 0x80000000u, he = h & 0x80000000u;
    // Status bit 1 means negotiation is still pending. It counts only for an end that has the
    // channel enabled, and a channel enabled at one end alone is not negotiated whatever its
    // status says.
    const bool pending = (ae && (as & 2)) || (he && (hs & 2));
    channels.push_back({{"channel", c},
                        {"agent", ae ? "enabled, ID " + std::to_string((a >> 24) & 7) + ", classes " + hw::Hex(a & 0xFF, 1) : "disabled"},
                        {"hub", he ? "enabled, ID " + std::to_string((h >> 24) & 0xF) + ", classes " + hw::Hex(h & 0xFF, 1) : "disabled"},
                        {"negotiated", ae && he && !pending}});
  }
  out["channels"] = channels;
}

const HardwareReporterRegistry::Add kDmiLink{{10, "dmi_link", ReportDmi}};

}  // namespace
}  // namespace sim::report
