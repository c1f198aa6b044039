#include "firmware/agent_init/vf_settings.h"

#include "firmware/agent_init/vf_domain_rules.h"
#include "firmware/agent_init/vf_mailbox.h"
#include "firmware/platform/change_guard.h"
#include "firmware/platform/status.h"

namespace agent_init {
namespace {

void Report(PeiServicesPtr services, EFI_STATUS_CODE_VALUE value, std::uint8_t domain) {
  // A status code changes nothing about the boot; the service's own result tells nothing more.
  fwlib::IgnoreStatus((*services)->ReportStatusCode(services, kVfErrorType, value, domain, nullptr, nullptr));
}

// The mailbox's own failures, as status codes; a success or a completion code says nothing here.
void ReportMailboxFailure(PeiServicesPtr services, EFI_STATUS status, std::uint8_t domain) {
  if (status == EFI_TIMEOUT) Report(services, kVfMailboxBusy, domain);
  else if (status == EFI_INVALID_PARAMETER) Report(services, kVfReadingsDisagree, domain);
}

}  // namespace

EFI_STATUS ApplyVfSettings(PeiServicesPtr services, AgentPolicyPpi* policy) {
  // Without the settings there is nothing to bring the processor in line with: it keeps its own.
  if (policy == nullptr || policy->VfConfig == nullptr) return EFI_INVALID_PARAMETER;
  const AgentVfConfig& config = *policy->VfConfig;
  if (config.VfEnable == 0) return EFI_SUCCESS;

  EFI_STATUS status = EFI_SUCCESS;
  std::uint8_t code = 0;  // kept from one request to the next; every successful request sets it
  for (const std::uint8_t domain : kVfDomains) {
    VfCapabilities caps{};
    caps.Domain = domain;
    status = ReadVfCapabilities(&caps, &code);
    ReportMailboxFailure(services, status, domain);
    // A failed read leaves the record zeroed, so the domain does not take part either.
    if (!VfDomainTakesPart(caps, code)) continue;

    VfSettings current{};
    current.Domain = domain;
    status = ReadVfSettings(&current, &code);
    ReportMailboxFailure(services, status, domain);
    if (status != EFI_SUCCESS || code != 0) continue;

    const VfSettings wanted = VfWantedSettings(config, domain);
    if (!VfSettingsChanged(wanted, current)) continue;
    // The platform asks to be warned before every change of these settings; without the service
    // that takes the warning, the processor keeps the settings it already runs with.
    if (!fwlib::CallChangeGuard(services, fwlib::ChangeGuardPoint::BeforeRatioWrite)) {
      Report(services, kVfWriteWithheld, domain);
      status = EFI_NOT_FOUND;
      continue;
    }
    status = WriteVfSettings(wanted, &code);
    ReportMailboxFailure(services, status, domain);
    if (status == EFI_SUCCESS && code != 0) {
      // The mailbox answered, but the processor did not take the settings.
      Report(services, kVfWriteRefused, domain);
      status = EFI_DEVICE_ERROR;
    }
  }
  return status;
}

}  // namespace agent_init
