// A machine for the search, margin and calibration code on the graphics-port model as the board
// describes it: the hub windows open as the board module leaves them, the three root ports'
// device enables set, the board module's stall service, and a policy the test edits. Unlike a
// bench with register stand-ins, the link registers here are the modelled link's, and the lanes,
// error counters and lane parameters are the lane model's.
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
#include "tests/support/trace_locations.h"

namespace searchtest {

using sim::hw::Dir;
using sim::hw::TraceRecord;

using testsupport::CfgAt;
using testsupport::Port;
using testsupport::Writes;
inline std::uint64_t Expired(std::uint32_t value, std::uint32_t instance) { return std::uint64_t(value) << 8 | instance; }

class ModelBench {
 public:
  explicit ModelBench(const std::string& overlay = "{}") : fx_(overlay) {
    testsupport::OpenHubWindows(fx_);
    fx_.Run([] { reg::Mem::Write8(pci::kFixedWindowBase + 0x54, 0x1F); });  // 0:1.0 to 0:1.2 enabled
    pin_ = {50, 0};
    reset_.Enable = 1;
    reset_.Pin = &pin_;
    pcie_.PegSlotReset = &reset_;
    policy_.Revision = 3;
    policy_.PcieConfig = &pcie_;
  }

  testsupport::MachineFixture& Fx() { return fx_; }
  PeiServicesPtr Services() { return fx_.Services(); }
  const EFI_PEI_STALL_PPI* Stall() const { return &board_early::kStallPpi; }
  AgentPolicyPpi& Policy() { return policy_; }
  AgentPcieConfig& Pcie() { return pcie_; }
  PegResetPin& Pin() { return pin_; }
  std::uint64_t Get(const std::string& loc) { return fx_.Get(loc); }
  double NowUs() { return double(fx_.M().Clock().NowNs()) / 1000.0; }

  // From now on register `reg` of 0:1.fn reads `value`, whatever the model or a write says.
  void Pin32(unsigned fn, std::uint32_t reg, std::uint32_t value) {
    auto& config = fx_.M().Pci().Root(1, fn)->Config();
    config.Define({reg, 4});
    config.OnRead(reg, [value](std::uint32_t) { return value; });
  }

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

}  // namespace searchtest
