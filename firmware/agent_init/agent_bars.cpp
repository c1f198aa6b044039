// The register-block bases and the fixed settings around them: ProgramAgentBars,
// ProgramClassRegisters and FinishAgentInit.
#include "firmware/agent_init/agent_access.h"
#include "firmware/agent_init/agent_steps.h"
#include "firmware/platform/processor.h"
#include "firmware/platform/registers/dmi_bar.h"
#include "firmware/platform/registers/host_bridge.h"
#include "firmware/platform/registers/mch_bar.h"

namespace agent_init {
namespace {

namespace hb = regs::host_bridge;
namespace mch = regs::mch_bar;
namespace dmi = regs::dmi_bar;

enum class PairSpace : std::uint8_t { HostBridgeConfig, MchBarBlock };
enum class BaseSource : std::uint8_t { MchBar, DmiBar, EpBar, AuxBar1, AuxBar2 };

// One 64-bit base register: its two halves, where they live and which policy base it takes.
struct BasePair {
  PairSpace Space;
  regs::Reg32 Low, High;
  BaseSource Source;
  bool Only40660;
};

// In this order: the block bases first, so that the MchBar pairs after them decode at the base
// just enabled.
constexpr BasePair kBasePairs[] = {
    {PairSpace::HostBridgeConfig, hb::kMchBar, hb::kMchBarHigh, BaseSource::MchBar, false},
    {PairSpace::HostBridgeConfig, hb::kDmiBar, hb::kDmiBarHigh, BaseSource::DmiBar, false},
    {PairSpace::HostBridgeConfig, hb::kEpBar, hb::kEpBarHigh, BaseSource::EpBar, false},
    {PairSpace::MchBarBlock, mch::kAuxBase1, mch::kAuxBase1High, BaseSource::AuxBar1, false},
    {PairSpace::MchBarBlock, mch::kAuxBase2, mch::kAuxBase2High, BaseSource::AuxBar2, true},
};

std::uint32_t BaseOf(const AgentPlatformData& p, BaseSource source) {
  switch (source) {
    case BaseSource::MchBar: return p.MchBarBase;
    case BaseSource::DmiBar: return p.DmiBarBase;
    case BaseSource::EpBar: return p.EpBarBase;
    case BaseSource::AuxBar1: return p.AuxBar1Base;
    case BaseSource::AuxBar2: return p.AuxBar2Base;
  }
  return 0;
}

// The upper half first: the enable bit then never makes the block decode at a base whose upper
// half is still what it was before.
template <class Bus>
void WritePair(typename Bus::Address base, const BasePair& pair, std::uint32_t value) {
  Bus::Write(base, pair.High, 0u);
  Bus::Write(base, pair.Low, value | hb::kBarEnable);
}

// A policy base may come with the enable bit already set (the pair is written base | 1 either
// way); as the address of the block's registers that bit is not part of the base.
std::uint32_t BlockBase(std::uint32_t policyBase) { return policyBase & ~hb::kBarEnable; }

}  // namespace

EFI_STATUS ProgramAgentBars(PeiServicesPtr, AgentPolicyPpi* policy) {
  const AgentPlatformData* platform = policy->PlatformData;
  if (platform == nullptr) return EFI_INVALID_PARAMETER;
  const bool is40660 = fwlib::ProcessorClass() == fwlib::CpuFamily40660;
  for (const BasePair& pair : kBasePairs) {
    if (pair.Only40660 && !is40660) continue;
    const std::uint32_t value = BaseOf(*platform, pair.Source);
    // The MchBar pairs are written at the policy's MchBar base, not at what the host bridge now
    // holds (the same value once the first pair is written).
    if (pair.Space == PairSpace::HostBridgeConfig) WritePair<AgentCfg>(hb::Function(), pair, value);
    else WritePair<Mem>(BlockBase(platform->MchBarBase), pair, value);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ProgramClassRegisters(PeiServicesPtr, AgentPolicyPpi* policy) {
  const AgentPlatformData* platform = policy->PlatformData;
  if (platform == nullptr) return EFI_INVALID_PARAMETER;
  if (fwlib::ProcessorClass() == fwlib::CpuFamily306C0 && fwlib::ProcessorStepping() == 1) {
    Mem::Write(BlockBase(platform->MchBarBase), mch::kDmiSetting5434, dmi::kClassSettingValue);
    return EFI_SUCCESS;
  }
  Mem::Write(BlockBase(platform->DmiBarBase), dmi::kPolicySetting71C, std::uint32_t{policy->Revision});
  Mem::Write(BlockBase(platform->DmiBarBase), dmi::kPolicySetting720, dmi::kClassSettingValue);
  return EFI_SUCCESS;
}

EFI_STATUS FinishAgentInit(PeiServicesPtr, AgentPolicyPpi* policy) {
  const AgentPlatformData* platform = policy->PlatformData;
  if (platform == nullptr) return EFI_INVALID_PARAMETER;
  Mem::Or(BlockBase(platform->MchBarBase), mch::kControl5F00, mch::kControl5F00Done);
  return EFI_SUCCESS;
}

}  // namespace agent_init
