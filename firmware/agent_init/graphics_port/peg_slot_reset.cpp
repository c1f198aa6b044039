// The slot side of the primitives: a hub GPIO driven as an output, the slot's reset signal on it,
// a reset pulse with the links held disabled, and the recovery of a link by such a pulse.
#include "firmware/agent_init/graphics_port/peg_access.h"
#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/include/agent_policy_revision.h"
#include "firmware/include/wait_status_codes.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/hub_identity.h"
#include "firmware/platform/registers/gpio.h"
#include "firmware/platform/registers/lpc_bridge.h"
#include "firmware/platform/wait_report.h"

namespace agent_init {
namespace {

namespace gpio = regs::gpio;
namespace lpc = regs::lpc;

constexpr std::uint8_t kHubGpios = 96;  // three banks of 32
constexpr std::uint8_t kGpiosPerBank = 32;

// The policy's reset pin, or null when the platform wired no slot reset (or its revision cannot
// say so).
const PegResetPin* SlotResetPin(const AgentPolicyPpi* policy) {
  if (policy == nullptr || policy->PcieConfig == nullptr) return nullptr;
  const PegSlotResetControl* control = PegSlotResetSource(policy->Revision, *policy->PcieConfig);
  if (control == nullptr || control->Enable != 1) return nullptr;
  return control->Pin;
}

}  // namespace

EFI_STATUS SetHubGpio(std::uint8_t number, std::uint8_t level) {
  const std::uint8_t series = fwlib::HubSeries<AgentCfg>();
  if (series != fwlib::HubSeries8C && series != fwlib::HubSeries9C) return EFI_UNSUPPORTED;
  const auto base = std::uint16_t(AgentCfg::Read(lpc::Function(), lpc::kGpioBase16) & lpc::kGpioBaseAddress);
  if (base == 0) return EFI_UNSUPPORTED;
  if (number >= kHubGpios) return EFI_INVALID_PARAMETER;
  const std::uint32_t bank = number / kGpiosPerBank;
  const std::uint32_t bit = 1u << (number % kGpiosPerBank);
  reg::Io::Or(base, gpio::kUseSelect[bank], bit);   // the pin to the GPIO logic
  reg::Io::And(base, gpio::kDirection[bank], ~bit);  // an output
  reg::Io::AndThenOr(base, gpio::kLevel[bank], ~bit, (level & 1u) != 0 ? bit : 0u);
  return EFI_SUCCESS;
}

EFI_STATUS AssertSlotReset(const AgentPolicyPpi* policy) {
  const PegResetPin* pin = SlotResetPin(policy);
  if (pin == nullptr) return EFI_UNSUPPORTED;
  return SetHubGpio(pin->GpioNumber, std::uint8_t(pin->AssertLevel & 1));
}

EFI_STATUS ReleaseSlotReset(const AgentPolicyPpi* policy) {
  const PegResetPin* pin = SlotResetPin(policy);
  if (pin == nullptr) return EFI_UNSUPPORTED;
  // A pin the hub refuses was refused when asserted as well: nothing is held in reset.
  fwlib::IgnoreStatus(SetHubGpio(pin->GpioNumber, std::uint8_t(~pin->AssertLevel & 1)));
  return EFI_SUCCESS;
}

EFI_STATUS PulseSlotReset(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, const AgentPolicyPpi* policy) {
  SetLinkDisableAll(true);
  const EFI_STATUS asserted = AssertSlotReset(policy);
  if (EFI_ERROR(asserted)) {
    SetLinkDisableAll(false);
    return asserted;
  }
  StallFor(services, stall, kSlotResetHoldUs);
  // The links are enabled again before the reset is released, so that they train as the device
  // comes out of reset.
  SetLinkDisableAll(false);
  return ReleaseSlotReset(policy);
}

EFI_STATUS RecoverLink(PeiServicesPtr services, AgentPolicyPpi* policy, AgentDataHob* hob,
                       const EFI_PEI_STALL_PPI* stall, const PegPortRef& port, std::uint8_t minSpeed,
                       std::uint8_t minWidth) {
  if (hob != nullptr) {
    const AgentPcieConfig* c = policy != nullptr ? policy->PcieConfig : nullptr;
    const bool searchForced =
        policy != nullptr && AgentRevisionHasSavedData(policy->Revision) && c != nullptr && c->PegForceSearch != 0;
    if (!searchForced) hob->PegRecoveryFlag = 1;
  }
  AgentCfg::Or(PegPort(0), gp::kControlDD8, gp::kControlDD8Bit15);
  EFI_STATUS st = PulseSlotReset(services, stall, policy);

  const std::uint32_t base = PegPort(port);
  // Bound: kPegWaitPolls stalls of kPegWaitPollUs (100 ms), the budget of the other link waits;
  // equalization completes within tens of milliseconds of a reset. At expiry the link did not
  // recover: reported, and the recovery returns EFI_TIMEOUT after the remaining steps.
  const auto eq = WaitRegister(PegStall{services, stall}, EqualizationComplete(base), kPegWaitPolls, kPegWaitPollUs);
  if (eq.TimedOut) {
    fwlib::ReportWaitExpired(services, wait_codes::kPegRecoveryEqualization, port.Function);
    st = EFI_TIMEOUT;
  }
  WaitVcNegotiation(services, stall, port.Bus, port.Device, port.Function);
  AgentCfg::And(PegPort(0), gp::kControlDD8, ~gp::kControlDD8Bit15);
  if (LinkWidth(port) < minWidth || LinkSpeed(port) < minSpeed) st = EFI_TIMEOUT;
  return st;
}

}  // namespace agent_init
