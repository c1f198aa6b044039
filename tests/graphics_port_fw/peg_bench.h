// A machine for the graphics-port firmware on its own: the hub windows open as the board module
// leaves them, the board module's stall service, the graphics-port model of the board (by default
// the x8+x4+x4 layout, so that all three root ports exist and are visible, and no card), and a
// policy the test edits. A register the model computes can be held at a value, or given one that
// changes at a virtual time, to show one phase of a wait on its own.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/agent_init/agent_steps.h"
#include "firmware/board_early/board_services.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/guids.h"
#include "firmware/platform/hob_lookup.h"
#include "firmware/include/agent_policy.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/register_access.h"
#include "sim/hw/devices/graphics_port.h"
#include "sim/hw/location.h"
#include "sim/hw/trace.h"
#include "tests/support/hub_fixture.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/trace_locations.h"

namespace pegtest {

using sim::hw::Dir;
using sim::hw::TraceRecord;

using testsupport::CfgAt;
using testsupport::HostBridge;
using testsupport::Io;
using testsupport::Port;
using testsupport::Reads;
using testsupport::Writes;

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

// A board overlay: the lane layout ("x16", "x8+x8", "x8+x4+x4", "reserved"), the slot of 0:1.0
// (slot keys of docs/boards.md over the default board's: kEmptySlot, or kCard, the default
// board's display card, x16 at 8 GT/s, with the speed and width its slot gives) and more keys.
inline constexpr const char* kEmptySlot = R"({"present": false, "devices": []})";
inline constexpr const char* kCard = R"({"present": true, "max_speed": 3, "width": 16})";
// Every lane at the lane model's plain settings, so that any preset holds 8 GT/s: the default
// board's lanes are shaped for the preset search, which this step leaves to its own tests.
inline std::string GpBoard(const std::string& layout, const std::string& slot = kEmptySlot,
                           const std::string& more = "", const std::string& moreGraphicsPort = "") {
  return R"({"graphics_port": {"layout": ")" + layout + R"(", "slot": )" + slot + R"(, "lanes": {"each": []})" +
         (moreGraphicsPort.empty() ? "" : ", " + moreGraphicsPort) + "}" + (more.empty() ? "" : ", " + more) + "}";
}

class PegBench {
 public:
  explicit PegBench(const std::string& overlay = GpBoard("x8+x4+x4")) : fx_(overlay) {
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

  // Holds a register of 0:1.fn at `value` whatever the model would answer.
  void Hold(unsigned fn, std::uint32_t reg, unsigned bytes, std::uint32_t value) {
    ChangesAfter(fn, reg, bytes, value, value, 0);
  }
  sim::hw::GraphicsPortGroup& Group() {
    return *dynamic_cast<sim::hw::GraphicsRootPort*>(fx_.M().Pci().Root(1, 0))->Group();
  }
  void AdvanceUs(double us) { fx_.M().Clock().Advance(std::uint64_t(us * 1000)); }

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

inline constexpr std::uint32_t kMchBar = 0xFED10000;

// CPUID leaf 1 of a processor, as a top-level board key.
inline std::string Cpu(std::uint32_t signature) {
  char s[128];
  std::snprintf(s, sizeof s, R"("cpu": {"cpuid": {"0x1": ["0x%08X", "0x00100800", "0x7FFAFBFF", "0xBFEBFBFF"]}})",
                signature);
  return s;
}

// The whole port step: besides the bench, MchBar enabled where the base-address step leaves it,
// the board module's stall service published and the agent data block made, as the entry's
// earlier steps leave them. The root ports start as a board without a device would: no link.
class StepBench : public PegBench {
 public:
  explicit StepBench(const std::string& overlay = GpBoard("x16", kCard)) : PegBench(overlay) {
    Set(HostBridge(0x48), kMchBar | 1);
    stall_ = board_early::kStallDescriptor;
    Fx().F().InstallPpi(&stall_);
    Fx().Run([&] {
      static_cast<void>(agent_init::CreateAgentDataHob(Services(), &Policy()));
      hob_ = static_cast<AgentDataHob*>(fwlib::FirstGuidHob(guids::kAgentDataHobGuid));
    });
    // The earlier modules take far longer than a link needs to train: the links are where the
    // board leaves them when the port step begins.
    AdvanceUs(10000);
  }
  AgentDataHob* Hob() { return hob_; }

  // The port step as the entry calls it; returns its trace and sets *took to its virtual time.
  const std::vector<TraceRecord>& Step(double* took = nullptr) {
    const double start = NowUs();
    const auto& t = Run([&] { status_ = agent_init::InitGraphicsPort(Services(), &Policy()); });
    if (took) *took = NowUs() - start;
    return t;
  }
  EFI_STATUS Status() const { return status_; }

 private:
  EFI_PEI_PPI_DESCRIPTOR stall_{};
  AgentDataHob* hob_ = nullptr;
  EFI_STATUS status_ = 1;
};

}  // namespace pegtest
