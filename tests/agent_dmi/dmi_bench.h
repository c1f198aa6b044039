// A machine for the DMI steps on their own: the hub windows open, MchBar and DmiBar enabled at
// the policy's bases (as the module's base-address step leaves them), the hub's services and
// its traffic-class map published, a hub policy naming Rcba, and an agent policy the test edits.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "firmware/include/agent_policy.h"
#include "firmware/include/dmi_tc_vc_map_ppi.h"
#include "firmware/include/guids.h"
#include "firmware/hub_init/hub_services.h"
#include "sim/hw/location.h"
#include "tests/support/hub_fixture.h"

namespace dmitest {

inline constexpr std::uint32_t kMchBar = 0xFED10000;
inline constexpr std::uint32_t kDmiBar = 0xFED18000;

inline std::string Mem(std::uint32_t address, unsigned bits = 32) {
  return sim::hw::FormatLocation({sim::hw::Space::Mem, address, bits / 8});
}
inline std::string Dmi(std::uint32_t offset, unsigned bits = 32) { return Mem(kDmiBar + offset, bits); }
inline std::string Rcba(std::uint32_t offset, unsigned bits = 32) { return Mem(testsupport::kHubRcba + offset, bits); }

// CPUID leaf 1 of a processor class and stepping, as a board overlay.
inline std::string Cpu(std::uint32_t signature, const std::string& more = "") {
  char s[160];
  std::snprintf(s, sizeof s, R"("cpu": {"cpuid": {"0x1": ["0x%08X", "0x00100800", "0x7FFAFBFF", "0xBFEBFBFF"]}})", signature);
  return s + (more.empty() ? std::string() : ", " + more);
}

class DmiBench {
 public:
  // `topKeys`: board keys beside the processor's (processor 0x000306C3 unless they name one).
  explicit DmiBench(const std::string& topKeys = "", bool hubPolicy = true)
      : fx_("{" + (topKeys.find("\"cpu\"") != std::string::npos ? topKeys
                                                               : Cpu(0x000306C3, topKeys)) + "}") {
    testsupport::OpenHubWindows(fx_);
    fx_.Set("cfg:00:00.0+0x48/32", kMchBar | 1);
    fx_.Set("cfg:00:00.0+0x68/32", kDmiBar | 1);
    map_ = hub_init::kDefaultDmiTcVcMap;
    hubInit_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kHubInitPpiGuid, &hub_init::kHubInitPpi};
    mapDescriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kDmiTcVcMapPpiGuid, &map_};
    fx_.F().InstallPpi(&hubInit_);
    fx_.F().InstallPpi(&mapDescriptor_);
    if (hubPolicy) fx_.F().InstallPpi(&hub_.descriptor);
    pcie_.DmiChannel1Enable = pcie_.DmiChannel2Enable = pcie_.DmiChannel3Enable = 1;
    pcie_.DmiGen2Enable = 1;
    policy_.Revision = 12;
    policy_.PcieConfig = &pcie_;
  }

  testsupport::MachineFixture& Fx() { return fx_; }
  AgentPcieConfig& Pcie() { return pcie_; }
  AgentPolicyPpi& Policy() { return policy_; }
  DmiTcVcMapPpi& Map() { return map_; }

 private:
  testsupport::MachineFixture fx_;
  testsupport::HubPolicyRecords hub_;
  DmiTcVcMapPpi map_{};
  EFI_PEI_PPI_DESCRIPTOR hubInit_{}, mapDescriptor_{};
  AgentPcieConfig pcie_{};
  AgentPolicyPpi policy_{};
};

}  // namespace dmitest
