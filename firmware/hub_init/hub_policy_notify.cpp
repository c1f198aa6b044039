// The hub programming, run when the hub policy appears: the hub's base addresses from the policy,
// then every per-function step in its fixed order, then USB, then the signal that it is done. And
// the end-of-PEI callback that completes an S3 resume.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_io_blocks.h"
#include "firmware/hub_init/hub_notify.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/include/guids.h"
#include "firmware/include/pi_ppis.h"

namespace hub_init {
namespace {

constexpr EFI_PEI_PPI_DESCRIPTOR kHubInitDoneDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kHubInitDonePpiGuid, nullptr};

// The per-function steps, in the order the hub needs them. Each runs whatever the ones before it
// returned. After lane programming come, in this order: the LAN enable check (which may reset the
// platform), the device settings (root ports, HPET, port-0x80 routing, SataModeSettings), the
// thermal device and the interrupt controller.
constexpr PolicyStep kPolicySteps[] = {
    SataSetup,
    LaneProgramming,
    LanStep,
    DeviceSettings,
    ThermalStep,
    IoApicStep,
};

// Base addresses and decodes of the LPC bridge on the policy's bus.
void ProgramBases(const HubPolicyPpi& policy) {
  const std::uint32_t f = lpc::Function(policy.BusNumber);
  WinCfg::AndThenOr(f, lpc::kRcba, 0x00003FFFu, policy.Rcba | lpc::kRcbaEnable);
  WinCfg::Write(f, lpc::kPmBase, std::uint32_t{policy.PmBase});
  if (policy.PmBase != 0) WinCfg::Or(f, lpc::kAcpiControl, lpc::kAcpiDecodeEnable);
  else WinCfg::And(f, lpc::kAcpiControl, static_cast<std::uint8_t>(~lpc::kAcpiDecodeEnable));
  WinCfg::Or(f, lpc::kPmConfigA6, std::uint8_t{0x02});
  WinCfg::Write(f, lpc::kGpioBase, std::uint32_t{policy.GpioBase});
  if (policy.GpioBase != 0) WinCfg::Or(f, lpc::kGpioControl, lpc::kGpioDecodeEnable);
  else WinCfg::And(f, lpc::kGpioControl, static_cast<std::uint8_t>(~lpc::kGpioDecodeEnable));
  const bool writeProtect = policy.BoardData != nullptr && policy.BoardData->SmmBiosWriteProtect != 0;
  if (writeProtect) WinCfg::Or(f, lpc::kBiosControl, lpc::kBiosWriteProtectBits);
  else WinCfg::And(f, lpc::kBiosControl, lpc::kBiosWriteProtectKeep);
}

bool UsbWanted(PeiServicesPtr services, const HubPolicyPpi& policy) {
  if (policy.Revision <= 1) return false;
  EFI_BOOT_MODE mode = 0;
  if (EFI_ERROR((*services)->GetBootMode(services, &mode))) return false;
  if (mode == BOOT_ON_S3_RESUME || mode == BOOT_IN_RECOVERY_MODE) return false;
  return policy.UsbConfig != nullptr && policy.UsbConfig->UsbEnable != 0;
}

}  // namespace

EFI_STATUS OnHubPolicy(PeiServicesPtr services, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  // The hub is programmed once. The board module installs the policy's descriptor twice (first
  // under the alternate GUID, then under this one), so the database can hold two entries that
  // both name the policy now, and the Foundation notifies for each. The done-PPI is the record
  // that the work already ran; the module keeps no state of its own.
  if (!EFI_ERROR((*services)->LocatePpi(services, &guids::kHubInitDonePpiGuid, 0, nullptr, nullptr)))
    return EFI_SUCCESS;

  void* found = nullptr;
  const EFI_STATUS located = (*services)->LocatePpi(services, &guids::kHubPolicyPpiGuid, 0, nullptr, &found);
  if (EFI_ERROR(located)) return located;
  if (found == nullptr) return EFI_NOT_FOUND;
  const auto* policy = static_cast<const HubPolicyPpi*>(found);

  ProgramBases(*policy);
  // A failed step never stops the steps after it.
  for (PolicyStep step : kPolicySteps) fwlib::IgnoreStatus(step(services, policy));

  if (UsbWanted(services, *policy)) {
    const std::uint32_t tempBase = policy->BoardData != nullptr ? policy->BoardData->TempMmioBase : 0;
    fwlib::IgnoreStatus(UsbCommonEntry(policy->UsbConfig, tempBase, tempBase, policy->Revision));  // as every step
  }

  return (*services)->InstallPpi(services, &kHubInitDoneDescriptor);
}

EFI_STATUS OnHubEndOfPei(PeiServicesPtr services, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  EFI_BOOT_MODE mode = 0;
  if (EFI_ERROR((*services)->GetBootMode(services, &mode)) || mode != BOOT_ON_S3_RESUME) return EFI_SUCCESS;

  void* found = nullptr;
  if (EFI_ERROR((*services)->LocatePpi(services, &guids::kReadOnlyVariablePpiGuid, 0, nullptr, &found)) ||
      found == nullptr)
    return EFI_SUCCESS;
  const auto* variables = static_cast<const EFI_PEI_READ_ONLY_VARIABLE_PPI*>(found);

  // The variable is a 16-bit I/O port number and 6 bytes nobody reads here.
  static constexpr CHAR16 kName[] = u"HubBringup";
  UINT8 data[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  UINTN size = sizeof(data);
  const EFI_STATUS status = variables->GetVariable(services, kName, &guids::kHubBringupVariableGuid, nullptr, &size, data);
  // Anything but exactly the 8 bytes of the record is not this variable: no port is written.
  if (EFI_ERROR(status) || size != sizeof(data)) return EFI_SUCCESS;

  // The port comes from outside the system: it is written only when it lies inside the hub's own
  // ACPI or GPIO block as the bridge decodes them now, never the configuration, CMOS, SMI or any
  // other port. The bridge is on the policy's bus (bus 0 without a policy).
  const auto port = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  void* policy = nullptr;
  const bool hasPolicy =
      !EFI_ERROR((*services)->LocatePpi(services, &guids::kHubPolicyPpiGuid, 0, nullptr, &policy)) && policy != nullptr;
  const std::uint32_t bus = hasPolicy ? static_cast<const HubPolicyPpi*>(policy)->BusNumber : 0;
  if (WordInsideHubIoBlocks(bus, port)) reg::Io::Write16(port, 0x0000);
  return EFI_SUCCESS;
}

}  // namespace hub_init
