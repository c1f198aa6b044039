#include "firmware/board_early/boot_mode.h"

#include "firmware/board_early/variables.h"
#include "firmware/include/pi_hob.h"
#include "firmware/platform/change_guard.h"
#include "firmware/platform/hob_lookup.h"
#include "firmware/platform/pei_services.h"
#include "firmware/platform/registers/ehci.h"
#include "firmware/platform/registers/xhci.h"
#include "firmware/platform/status.h"

namespace board_early {

namespace {

constexpr EFI_STATUS_CODE_VALUE kMemoryInstalledProgress = 0x00068002;

// Reads the boot mode; a failed read leaves `mode` as it was.
void ReadBootMode(PeiServicesPtr services, EFI_BOOT_MODE& mode) {
  EFI_BOOT_MODE m = mode;
  if (!EFI_ERROR((*services)->GetBootMode(services, &m))) mode = m;
}

}  // namespace

void DecideBootMode(PeiServicesPtr services) {
  EFI_BOOT_MODE earlier = BOOT_WITH_FULL_CONFIGURATION;
  ReadBootMode(services, earlier);
  EFI_BOOT_MODE mode = earlier == BOOT_IN_RECOVERY_MODE ? BOOT_IN_RECOVERY_MODE : BOOT_WITH_FULL_CONFIGURATION;

  const bool powerFailure = (Cfg::Read(kLpc, lpc::kGenPmCon3Low) & lpc::kGenPmCon3PowerFailure) != 0;
  const std::uint16_t status = Io::Read(kPmBase, acpi::kPm1Status);
  const std::uint32_t sleepType = Io::Read(kPmBase, acpi::kPm1Control16) & acpi::kPm1SleepTypeMask;
  if (!powerFailure && !(status & acpi::kPm1StatusPowerButtonOverride) && (status & acpi::kPm1StatusWake) &&
      sleepType == acpi::kPm1SleepTypeS3)
    mode = BOOT_ON_S3_RESUME;
  else if (sleepType == acpi::kPm1SleepTypeS4)
    mode = BOOT_ON_S4_RESUME;
  if (CmosRead(legacy::kRtcDiagnostic) & legacy::kRtcLostPowerOrBadChecksum) mode = BOOT_WITH_DEFAULT_SETTINGS;

  // Not examined: the mode and the PPIs are what later modules find, and nothing here could do
  // better without them.
  fwlib::IgnoreStatus((*services)->SetBootMode(services, mode));
  fwlib::IgnoreStatus((*services)->InstallPpi(services, &kMasterBootModeDescriptor));

  EFI_BOOT_MODE now = BOOT_WITH_FULL_CONFIGURATION;
  ReadBootMode(services, now);
  if (now == BOOT_IN_RECOVERY_MODE) fwlib::IgnoreStatus((*services)->InstallPpi(services, &kBootInRecoveryDescriptor));
}

namespace {

// Recovery from a USB stick: the xHCI controller gets a temporary window, and power is removed
// from every port so that the recovery driver finds them in a known state.
namespace xhci = regs::xhci;
constexpr std::uint32_t kXhci = xhci::Controller();
constexpr std::uint32_t kRecoveryXhciWindow = 0xFE400000;

std::uint32_t RecoveryXhciPortCount(std::uint8_t series) {
  if (series != fwlib::HubSeries8C) return Mem::Read(kRecoveryXhciWindow, xhci::kMaxPorts);
  switch (Mem::Read(kRecoveryXhciWindow, xhci::kStrapsInWindow) & xhci::kStrapUsb3Count.Mask) {
    case 0x08: return 19;
    case 0x10: return 17;
    case 0x18: return 15;
    default: return 21;
  }
}

void PrepareRecoveryUsb(PeiServicesPtr services, std::uint8_t series) {
  Cfg::Write(kXhci, xhci::kBar, kRecoveryXhciWindow);
  Cfg::Write(kXhci, xhci::kCommand8, static_cast<std::uint8_t>(xhci::kDecodeAndMaster));
  Cfg::Write(kXhci, xhci::kUsb3Route8, static_cast<std::uint8_t>(xhci::kUsb3PortField));
  // The ports power up whether or not the timer measured the half second.
  fwlib::IgnoreStatus(StallUs(services, 500000));
  const std::uint32_t capLength = Mem::Read(kRecoveryXhciWindow, xhci::kCapLength);
  const std::uint32_t ports = RecoveryXhciPortCount(series);
  const std::uint32_t firstPort = kRecoveryXhciWindow + capLength + xhci::kPortRegistersFromOperational;
  for (std::uint32_t n = 0; n < ports; ++n) Mem::And32(firstPort + xhci::kPortStride * n, ~xhci::kPortPower);
  Cfg::Write(kXhci, xhci::kUsb2Route16, std::uint16_t{0});
  Cfg::Write(kXhci, xhci::kUsb3Route8, std::uint8_t{0});
  Cfg::Write(kXhci, xhci::kCommand8, std::uint8_t{0});
  Cfg::Write(kXhci, xhci::kBar, 0u);
}


// "SbAslBufferPtrVar" names a byte that this module writes. The variable is not ours, so the
// address is outside input that picks a write target: it is used only when the variable is
// exactly 4 bytes and the byte lies in system memory the HOB list describes.
void PassRtcWakeToAcpi(PeiServicesPtr services) {
  std::uint32_t address = 0;
  const VariableRead read =
      ReadVariable(services, kAslBufferPtrName, guids::kAslBufferVariableGuid, &address, sizeof(address));
  if (!read.Ok || read.Length != sizeof(address)) return;
  if (!InsideSystemMemory(services, address, 1)) return;
  Mem::And8(address, 0xFE);
  if (Io::Read(kPmBase, acpi::kPm1Status) & acpi::kPm1StatusRtcWake) Mem::Or8(address, 0x01);
}


}  // namespace

bool InsideSystemMemory(PeiServicesPtr services, std::uint32_t address, std::uint32_t length) {
  void* list = nullptr;
  if (EFI_ERROR((*services)->GetHobList(services, &list)) || list == nullptr) return false;
  const std::uint64_t first = address;
  const std::uint64_t end = first + length;  // exclusive; cannot overflow 64 bits
  for (const void* hob = fwlib::NextHobOfType(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, list); hob != nullptr;) {
    const auto* r = static_cast<const EFI_HOB_RESOURCE_DESCRIPTOR*>(hob);
    if (r->ResourceType == EFI_RESOURCE_SYSTEM_MEMORY && first >= r->PhysicalStart &&
        end - r->PhysicalStart <= r->ResourceLength)
      return true;
    hob = fwlib::NextHobOfType(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, static_cast<const std::uint8_t*>(hob) + r->Header.HobLength);
  }
  return false;
}

EFI_STATUS OnPermanentMemory(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  // Progress reporting never changes what the boot does.
  fwlib::IgnoreStatus(
      (*services)->ReportStatusCode(services, EFI_PROGRESS_CODE, kMemoryInstalledProgress, 0, nullptr, nullptr));
  EFI_BOOT_MODE mode = BOOT_WITH_FULL_CONFIGURATION;
  ReadBootMode(services, mode);
  const std::uint8_t series = Series();
  if (mode == BOOT_IN_RECOVERY_MODE) PrepareRecoveryUsb(services, series);
  if (mode != BOOT_ON_S3_RESUME) {
    Cfg::Write(regs::ehci::Controller(0), regs::ehci::kChangeStatus, regs::ehci::kChangeStatusBits);
    if (series == fwlib::HubSeries8C)
      Cfg::Write(regs::ehci::Controller(1), regs::ehci::kChangeStatus, regs::ehci::kChangeStatusBits);
  } else {
    PassRtcWakeToAcpi(services);
  }
  Cfg::And(kLpc, lpc::kPmConfig, ~lpc::kPmConfigBit20);
  fwlib::IgnoreStatus((*services)->NotifyPpi(services, &kEndOfPeiNotify));  // as every registration: not examined
  return EFI_SUCCESS;
}

EFI_STATUS OnEndOfPei(const EFI_PEI_SERVICES**, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  // Interval timer counter 1: low byte only, mode 2 rate generator, binary, divisor 18.
  Io::Write8(legacy::kTimerControlPort, 0x54);
  Io::Write8(legacy::kTimer1Port, 0x12);
  return EFI_SUCCESS;
}

EFI_STATUS OnWarmResetCheck(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  EFI_BOOT_MODE mode = BOOT_WITH_FULL_CONFIGURATION;
  ReadBootMode(services, mode);
  if (mode != BOOT_ON_S3_RESUME) return EFI_SUCCESS;
  std::uint32_t flag = 0;
  const VariableRead read = ReadVariable(services, kWarmResetName, guids::kWarmResetVariableGuid, &flag, sizeof(flag));
  if (!read.Ok) return EFI_SUCCESS;  // no variable service, or no flag
  if (flag == kWarmResetRequested) {
    fwlib::IgnoreStatus((*services)->SetBootMode(services, BOOT_WITH_FULL_CONFIGURATION));  // as at the entry
    Io::And(kPmBase, acpi::kPm1Control, ~acpi::kPm1SleepTypeMask);
  }
  return EFI_SUCCESS;
}

EFI_STATUS OnRecoveryCheck(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  // The boot-in-recovery PPI has no interface: its presence is the status of the lookup.
  void* ppi = nullptr;
  if (!EFI_ERROR((*services)->LocatePpi(services, &guids::kBootInRecoveryModePpiGuid, 0, nullptr, &ppi)))
    return EFI_SUCCESS;
  fwlib::IgnoreStatus((*services)->SetBootMode(services, BOOT_WITH_FULL_CONFIGURATION));  // as at the entry
  return EFI_SUCCESS;
}

EFI_STATUS ResetSystem(PeiServicesPtr services) {
  // Without the service there is nothing to guard: the reset goes ahead.
  static_cast<void>(fwlib::CallChangeGuard(services, fwlib::ChangeGuardPoint::BeforeReset));
  Io::Write8(legacy::kResetPort, 0x02);
  Io::Write8(legacy::kResetPort, 0x06);  // hard reset
  // Unbounded by design: the write above resets the platform, so nothing after it runs on real
  // hardware; halting keeps a platform that ignored it from running on into the caller.
  for (;;) cpu::Halt();
}

}  // namespace board_early
