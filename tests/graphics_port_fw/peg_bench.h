// A machine for the graphics-port firmware on its own: the hub windows open as the board module
// leaves them, the board module's stall service, all three root ports visible, and a policy the
// test edits. The root ports' configuration space is storage the test sets; a register can be
// given a value that changes at a virtual time, to stand for a link that trains, equalizes or
// drops after a while.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/board_early/board_services.h"
#include "firmware/include/agent_policy.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/register_access.h"
#include "sim/hw/location.h"
#include "sim/hw/trace.h"
#include "tests/support/hub_fixture.h"
#include "tests/support/sim_fixture.h"

namespace pegtest {

using sim::hw::Dir;
using sim::hw::TraceRecord;

// "cfg:BB:DD.F+0xRRR/W" of a function's register.
inline std::string CfgAt(unsigned bus, unsigned dev, unsigned fn, unsigned reg, unsigned bits = 32) {
  return sim::hw::FormatLocation(sim::hw::Location::Cfg(bus, dev, fn, reg, bits / 8));
}
inline std::string Port(unsigned fn, unsigned reg, unsigned bits = 32) { return CfgAt(0, 1, fn, reg, bits); }
inline std::string HostBridge(unsigned reg, unsigned bits = 32) { return CfgAt(0, 0, 0, reg, bits); }
inline std::string Io(unsigned port, unsigned bits = 32) {
  return sim::hw::FormatLocation({sim::hw::Space::Io, port, bits / 8});
}

// Writes (values in order) at one location, and reads of it counted with their repeats.
inline std::vector<std::uint64_t> Writes(const std::vector<TraceRecord>& t, const std::string& loc) {
  std::vector<std::uint64_t> out;
  for (const auto& r : testsupport::Accesses(t, Dir::Write, loc)) out.push_back(r.value);
  return out;
}
inline std::uint64_t Reads(const std::vector<TraceRecord>& t, const std::string& loc) {
  std::uint64_t n = 0;
  for (const auto& r : testsupport::Accesses(t, Dir::Read, loc)) n += r.repeat;
  return n;
}
// Every configuration access (read or write) of bus:device.function.
inline std::size_t TouchesOf(const std::vector<TraceRecord>& t, unsigned bus, unsigned dev, unsigned fn) {
  std::size_t n = 0;
  for (const auto& r : t) {
    if (r.space != sim::hw::Space::Cfg) continue;
    const auto l = r.Loc();
    n += l.Bus() == bus && l.Device() == dev && l.Function() == fn;
  }
  return n;
}

class PegBench {
 public:
  explicit PegBench(const std::string& overlay = "{}") : fx_(overlay) {
    testsupport::OpenHubWindows(fx_);
    EnablePorts(0x1F);  // 0:1.0, 0:1.1 and 0:1.2 visible
    pcie_.PegPowerDownBundles[0] = pcie_.PegPowerDownBundles[1] = pcie_.PegPowerDownBundles[2] = kPegPowerDownAuto;
    pin_ = {50, 0};
    reset_.Enable = 1;
    reset_.Pin = &pin_;
    pcie_.PegSlotReset = &reset_;
    policy_.Revision = 12;
    policy_.PcieConfig = &pcie_;
  }

  testsupport::MachineFixture& Fx() { return fx_; }
  PeiServicesPtr Services() { return fx_.Services(); }
  const EFI_PEI_STALL_PPI* Stall() const { return &board_early::kStallPpi; }
  AgentPolicyPpi& Policy() { return policy_; }
  AgentPcieConfig& Pcie() { return pcie_; }
  PegSlotResetControl& SlotReset() { return reset_; }
  PegResetPin& Pin() { return pin_; }

  // Writes the device-enable byte 0:0.0 + 0x54 as the firmware would, so that the ports it hides
  // or shows follow.
  void EnablePorts(std::uint8_t bits) {
    fx_.Run([bits] { reg::Mem::Write8(pci::kFixedWindowBase + 0x54, bits); });
  }
  // A hub whose identifier belongs to neither series.
  void OtherHubSeries() { fx_.Set("cfg:00:1f.0+0x02/16", 0x8C40); }

  std::uint64_t Get(const std::string& loc) { return fx_.Get(loc); }
  void Set(const std::string& loc, std::uint64_t v) { fx_.Set(loc, v); }
  double NowUs() { return double(fx_.M().Clock().NowNs()) / 1000.0; }

  // From now on, register `reg` of 0:1.fn reads `before` until `afterUs` microseconds have passed
  // and `after` from then on (what the firmware writes there is ignored).
  void ChangesAfter(unsigned fn, std::uint32_t reg, unsigned bytes, std::uint32_t before, std::uint32_t after,
                    double afterUs) {
    auto& config = fx_.M().Pci().Root(1, fn)->Config();
    config.Define({reg, std::uint8_t(bytes)});
    const std::uint64_t at = fx_.M().Clock().NowNs() + std::uint64_t(afterUs * 1000.0);
    auto& clock = fx_.M().Clock();
    config.OnRead(reg, [&clock, at, before, after](std::uint32_t) { return clock.NowNs() >= at ? after : before; });
  }

  // Runs `op` as AgentBringup; returns its trace.
  template <class Op>
  const std::vector<TraceRecord>& Run(Op op) {
    return fx_.Run([&] { op(); }, "AgentBringup");
  }

  // Wait-expired status codes reported so far, as value << 8 | instance.
  std::vector<std::uint64_t> ExpiredWaits() {
    std::vector<std::uint64_t> out;
    for (const auto& c : fx_.F().StatusCodes())
      if (c.type == (EFI_ERROR_CODE | 0x40000000u)) out.push_back(std::uint64_t(c.value) << 8 | c.instance);
    return out;
  }

 private:
  testsupport::MachineFixture fx_;
  AgentPcieConfig pcie_{};
  PegSlotResetControl reset_{};
  PegResetPin pin_{};
  AgentPolicyPpi policy_{};
};

inline std::uint64_t Expired(std::uint32_t value, std::uint32_t instance) { return std::uint64_t(value) << 8 | instance; }

}  // namespace pegtest
