#include "firmware/agent_init/dmi_link.h"

#include "firmware/agent_init/dmi_channel_rules.h"
#include "firmware/agent_init/lane_settings.h"
#include "firmware/include/guids.h"
#include "firmware/include/hub_init_ppi.h"
#include "firmware/include/hub_policy.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/pei_services.h"
#include "firmware/platform/pm_timer_delay.h"
#include "firmware/platform/processor.h"
#include "firmware/platform/register_access.h"
#include "firmware/platform/registers/dmi_bar.h"
#include "firmware/platform/registers/host_bridge.h"
#include "firmware/platform/registers/root_complex.h"
#include "firmware/platform/status.h"

namespace agent_init {
namespace {

using reg::Mem;
using Cfg = pci::HostWindow<pci::PortBus>;
namespace dmi = regs::dmi_bar;
namespace hb = regs::host_bridge;
namespace rcba = regs::rcba;

// A delay that could not be timed ends its wait's delays: the wait then ends by its poll count.
EFI_STATUS DelayUs(std::uint32_t us) { return fwlib::DelayMicroseconds<pci::Port>(us); }

std::uint32_t BlockBase(regs::Reg32 r) { return Cfg::Read(hb::Function(), r) & ~hb::kBarEnable; }
// A block whose base register is not enabled decodes nothing: its registers are not there to
// program (the base-address step found no platform record, say).
bool BlockEnabled(regs::Reg32 r) { return (Cfg::Read(hb::Function(), r) & hb::kBarEnable) != 0; }

void ReportError(PeiServicesPtr services, EFI_STATUS_CODE_VALUE code, std::uint32_t instance) {
  // The report is the whole point; a Foundation that cannot take it leaves nothing else to do.
  fwlib::IgnoreStatus((*services)->ReportStatusCode(services, EFI_ERROR_CODE, code, instance, nullptr, nullptr));
}

}  // namespace

EFI_STATUS ProgramDmiChannelsAgent(const DmiTcVcMapPpi& map, std::uint32_t dmiBar) {
  for (std::uint32_t c = 0; c < kDmiChannels; ++c) {
    if (map.Channel[c].ChannelEnable != kDmiChannelEnabled) continue;
    Mem::AndThenOr(dmiBar, dmi::kChannelControl[c], kDmiChannelControlAnd, DmiChannelControlValue(map, c));
  }
  Mem::AndThenOr(dmiBar, dmi::kChannelCapability, dmi::kExtraChannelsKeep, DmiExtraChannelCount(map));
  return EFI_SUCCESS;
}

std::uint8_t WaitDmiChannels(const DmiTcVcMapPpi& map, std::uint32_t dmiBar) {
  std::uint8_t timedOut = 0;
  for (std::uint32_t c = 0; c < kDmiChannels; ++c) {
    if (map.Channel[c].ChannelEnable != kDmiChannelEnabled) continue;
    const std::uint32_t status = Mem::At(dmiBar, dmi::kChannelStatus[c]);
    // Bound: kDmiChannelPolls x kDmiChannelPollUs (see there); at expiry the next channel is
    // still waited for and the caller reports this one.
    const auto wait = fwlib::PollUntil([status] { return (Mem::Read16(status) & dmi::kNegotiationPending) == 0; },
                                       kDmiChannelPolls, kDmiChannelPollUs, DelayUs);
    if (wait.TimedOut) timedOut = std::uint8_t(timedOut | 1u << c);
  }
  return timedOut;
}

void ProgramDmiFixedSettings(std::uint32_t dmiBar) {
  Mem::Or(dmiBar, dmi::kFixedSetting258, 0x20000000u);
  Mem::AndThenOr(dmiBar, dmi::kFixedSetting208, ~0x0000014Au, 0x000006B5u);
  Mem::AndThenOr(dmiBar, dmi::kFixedSetting22C, ~0x0000DFDFu, 0x00002020u);
}

EFI_STATUS RetrainDmiLink(std::uint32_t dmiBar) {
  Mem::Or(dmiBar, dmi::kLinkControl, dmi::kRetrainLink);
  const std::uint32_t status = Mem::At(dmiBar, dmi::kLinkStatus);
  // Bound: kDmiTrainingPolls x kDmiTrainingPollUs (see there); at expiry the caller reports it and
  // goes on with the link as it is.
  const auto wait = fwlib::PollUntil([status] { return (Mem::Read16(status) & dmi::kLinkTraining) == 0; },
                                     kDmiTrainingPolls, kDmiTrainingPollUs, DelayUs);
  return wait.TimedOut ? EFI_TIMEOUT : EFI_SUCCESS;
}

EFI_STATUS ConfigureDmiLinkSpeed(PeiServicesPtr services, AgentPolicyPpi* policy) {
  if (!BlockEnabled(hb::kMchBar) || !BlockEnabled(hb::kDmiBar)) return EFI_NOT_READY;
  const std::uint32_t mchBar = BlockBase(hb::kMchBar);
  const std::uint32_t dmiBar = BlockBase(hb::kDmiBar);
  void* found = nullptr;
  const EFI_STATUS located = (*services)->LocatePpi(services, &guids::kHubPolicyPpiGuid, 0, nullptr, &found);
  if (EFI_ERROR(located)) return located;
  if (found == nullptr) return EFI_NOT_FOUND;
  const std::uint32_t rcbaBase = static_cast<const HubPolicyPpi*>(found)->Rcba;

  ProgramLaneSettings(policy, mchBar, dmiBar, 0, 0);
  ProgramDmiFixedSettings(dmiBar);

  // A policy without its PCI Express record asks for nothing: the link stays at its speed.
  const AgentPcieConfig* pcie = policy ? policy->PcieConfig : nullptr;
  const std::uint8_t gen2 = pcie ? pcie->DmiGen2Enable : 0;
  // Tested in order, each only when the ones before allow the raise.
  bool raise = gen2 != 0;
  std::uint8_t hubMaxSpeed = 0;
  if (raise) {
    hubMaxSpeed = std::uint8_t(Mem::ReadField(rcbaBase, rcba::kDmiLinkCapability8, rcba::kDmiMaxLinkSpeed8));
    raise = hubMaxSpeed != kDmiSpeed2500;
  }
  if (raise) raise = DmiRaiseWanted(gen2, hubMaxSpeed, Cfg::Read(hb::Function(), hb::kCapabilityA));
  if (raise) {
    const auto* hub = static_cast<const HubInitPpi*>(fwlib::LocatePpiInterface(services, guids::kHubInitPpiGuid));
    if (hub != nullptr) hub->RaiseDmiLinkSpeed(services);
    Mem::AndThenOr(dmiBar, dmi::kLinkCapability, ~dmi::kMaxLinkSpeed.Mask, std::uint32_t{kDmiSpeed5000});
  }
  Mem::WriteField(dmiBar, dmi::kLinkControl2, dmi::kTargetLinkSpeed,
                  Mem::ReadField(dmiBar, dmi::kLinkCapability, dmi::kMaxLinkSpeed));

  if (RetrainDmiLink(dmiBar) != EFI_SUCCESS) ReportError(services, kDmiLinkTrainingTimeout, 1);
  if (raise) {
    const std::uint16_t agentStatus = Mem::Read(dmiBar, dmi::kLinkStatus);
    const std::uint16_t hubStatus = Mem::Read(rcbaBase, rcba::kDmiLinkStatus);
    if (DmiSecondRetrainWanted(raise, agentStatus, hubStatus) && RetrainDmiLink(dmiBar) != EFI_SUCCESS)
      ReportError(services, kDmiLinkTrainingTimeout, 2);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ConfigureDmiTcVc(PeiServicesPtr services, AgentPolicyPpi* policy) {
  if (!BlockEnabled(hb::kDmiBar)) return EFI_NOT_READY;
  const std::uint32_t dmiBar = BlockBase(hb::kDmiBar);
  const std::uint32_t processorClass = fwlib::ProcessorClass();
  const auto* hub = static_cast<const HubInitPpi*>(fwlib::LocatePpiInterface(services, guids::kHubInitPpiGuid));
  auto* map = static_cast<DmiTcVcMapPpi*>(fwlib::LocatePpiInterface(services, guids::kDmiTcVcMapPpiGuid));

  if (processorClass == fwlib::CpuFamily40650) Mem::Or(dmiBar, dmi::kSettingA78, dmi::kSettingA78Bit1);
  // The dispatch order guarantees the map; without it there is no layout to agree on.
  if (map == nullptr) return EFI_SUCCESS;

  // Without the policy's PCI Express record the hub's default enables stand.
  if (policy != nullptr && policy->PcieConfig != nullptr) ApplyDmiChannelEnables(*map, *policy->PcieConfig);
  fwlib::IgnoreStatus(ProgramDmiChannelsAgent(*map, dmiBar));  // always EFI_SUCCESS
  if (hub != nullptr && EFI_ERROR(hub->ProgramDmiChannels(services))) ReportError(services, kDmiHubChannelsFailed, 0);
  const std::uint8_t timedOut = WaitDmiChannels(*map, dmiBar);
  for (std::uint32_t c = 0; c < kDmiChannels; ++c)
    if (timedOut & (1u << c)) ReportError(services, kDmiChannelTimeout, c);
  return EFI_SUCCESS;
}

}  // namespace agent_init
