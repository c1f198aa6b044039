#include "firmware/board_early/boot_mode.h"

#include "firmware/board_early/variables.h"
#include "firmware/include/pi_hob.h"
#include "firmware/platform/change_guard.h"
#include "firmware/platform/hob_lookup.h"
#include "firmware/platform/pei_services.h"

namespace board_early {

namespace {

constexpr UINT8 kCmosLostPowerOrBadChecksum = 0xC0;  // register 0x0E bits 7 and 6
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

  const bool powerFailure = (Cfg::Read8(kLpcGenPmCon3) & kGenPmCon3PowerFailure) != 0;
  const UINT16 status = Io::Read16(kPm1Status);
  const UINT32 sleepType = Io::Read16(kPm1Control) & kPm1SleepTypeMask;
  if (!powerFailure && !(status & kPm1StatusPowerButtonOverride) && (status & kPm1StatusWake) &&
      sleepType == kPm1SleepTypeS3)
    mode = BOOT_ON_S3_RESUME;
  else if (sleepType == kPm1SleepTypeS4)
    mode = BOOT_ON_S4_RESUME;
  if (CmosRead(kRtcDiagnostic) & kCmosLostPowerOrBadChecksum) mode = BOOT_WITH_DEFAULT_SETTINGS;

  (*services)->SetBootMode(services, mode);
  (*services)->InstallPpi(services, &kMasterBootModeDescriptor);

  EFI_BOOT_MODE now = BOOT_WITH_FULL_CONFIGURATION;
  ReadBootMode(services, now);
  if (now == BOOT_IN_RECOVERY_MODE) (*services)->InstallPpi(services, &kBootInRecoveryDescriptor);
}

namespace {

// Recovery from a USB stick: the xHCI controller gets a temporary window, and power is removed
// from every port so that the recovery driver finds them in a known state.
constexpr UINT32 kXhci = CfgAt(0, 20, 0, 0);
constexpr UINT32 kRecoveryXhciWindow = 0xFE400000;
constexpr UINT32 kXhciPortPower = 1u << 9;

UINT32 RecoveryXhciPortCount(UINT8 series) {
  if (series != fwlib::HubSeries8C) return Mem::Read8(kRecoveryXhciWindow + 0x07);  // maximum ports field
  switch (Mem::Read8(kRecoveryXhciWindow + 0xE0) & 0x18) {
    case 0x08: return 19;
    case 0x10: return 17;
    case 0x18: return 15;
    default: return 21;
  }
}

void PrepareRecoveryUsb(PeiServicesPtr services, UINT8 series) {
  Cfg::Write32(kXhci + 0x10, kRecoveryXhciWindow);
  Cfg::Write8(kXhci + 0x04, 0x06);
  Cfg::Write8(kXhci + 0xD8, 0x3F);
  StallUs(services, 500000);
  const UINT32 capLength = Mem::Read8(kRecoveryXhciWindow);
  const UINT32 ports = RecoveryXhciPortCount(series);
  for (UINT32 n = 0; n < ports; ++n)
    Mem::And32(kRecoveryXhciWindow + capLength + 0x400 + 0x10 * n, ~kXhciPortPower);
  Cfg::Write16(kXhci + 0xD0, 0);
  Cfg::Write8(kXhci + 0xD8, 0);
  Cfg::Write8(kXhci + 0x04, 0);
  Cfg::Write32(kXhci + 0x10, 0);
}

constexpr UINT32 kEhciChangeStatusBits = 0xE0000000;

// "SbAslBufferPtrVar" names a byte that this module writes. The variable is not ours, so the
// address is outside input that picks a write target: it is used only when the variable is
// exactly 4 bytes and the byte lies in system memory the HOB list describes.
void PassRtcWakeToAcpi(PeiServicesPtr services) {
  UINT32 address = 0;
  const VariableRead read =
      ReadVariable(services, kAslBufferPtrName, guids::kAslBufferVariableGuid, &address, sizeof(address));
  if (!read.ok || read.length != sizeof(address)) return;
  if (!InsideSystemMemory(services, address, 1)) return;
  Mem::And8(address, 0xFE);
  if (Io::Read16(kPm1Status) & kPm1StatusRtcWake) Mem::Or8(address, 0x01);
}

constexpr UINT32 kLpcPmConfig = Lpc(0xAC);
constexpr UINT32 kPmConfigBit20 = 1u << 20;

}  // namespace

bool InsideSystemMemory(PeiServicesPtr services, UINT32 address, UINT32 length) {
  void* list = nullptr;
  if (EFI_ERROR((*services)->GetHobList(services, &list)) || list == nullptr) return false;
  const UINT64 first = address;
  const UINT64 end = first + length;  // exclusive; cannot overflow 64 bits
  for (const void* hob = fwlib::NextHobOfType(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, list); hob != nullptr;) {
    const auto* r = static_cast<const EFI_HOB_RESOURCE_DESCRIPTOR*>(hob);
    if (r->ResourceType == EFI_RESOURCE_SYSTEM_MEMORY && first >= r->PhysicalStart &&
        end - r->PhysicalStart <= r->ResourceLength)
      return true;
    hob = fwlib::NextHobOfType(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, static_cast<const UINT8*>(hob) + r->Header.HobLength);
  }
  return false;
}

EFI_STATUS OnPermanentMemory(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  (*services)->ReportStatusCode(services, EFI_PROGRESS_CODE, kMemoryInstalledProgress, 0, nullptr, nullptr);
  EFI_BOOT_MODE mode = BOOT_WITH_FULL_CONFIGURATION;
  ReadBootMode(services, mode);
  const UINT8 series = Series();
  if (mode == BOOT_IN_RECOVERY_MODE) PrepareRecoveryUsb(services, series);
  if (mode != BOOT_ON_S3_RESUME) {
    Cfg::Write32(CfgAt(0, 29, 0, 0x6C), kEhciChangeStatusBits);
    if (series == fwlib::HubSeries8C) Cfg::Write32(CfgAt(0, 26, 0, 0x6C), kEhciChangeStatusBits);
  } else {
    PassRtcWakeToAcpi(services);
  }
  Cfg::And32(kLpcPmConfig, ~kPmConfigBit20);
  (*services)->NotifyPpi(services, &kEndOfPeiNotify);
  return EFI_SUCCESS;
}

EFI_STATUS OnEndOfPei(const EFI_PEI_SERVICES**, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  // Interval timer counter 1: low byte only, mode 2 rate generator, binary, divisor 18.
  Io::Write8(0x43, 0x54);
  Io::Write8(0x41, 0x12);
  return EFI_SUCCESS;
}

EFI_STATUS OnWarmResetCheck(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  EFI_BOOT_MODE mode = BOOT_WITH_FULL_CONFIGURATION;
  ReadBootMode(services, mode);
  if (mode != BOOT_ON_S3_RESUME) return EFI_SUCCESS;
  UINT32 flag = 0;
  const VariableRead read = ReadVariable(services, kWarmResetName, guids::kWarmResetVariableGuid, &flag, sizeof(flag));
  if (!read.ok) return EFI_SUCCESS;  // no variable service, or no flag
  if (flag == kWarmResetRequested) {
    (*services)->SetBootMode(services, BOOT_WITH_FULL_CONFIGURATION);
    Io::And32(kPm1Control, ~kPm1SleepTypeMask);
  }
  return EFI_SUCCESS;
}

EFI_STATUS OnRecoveryCheck(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  // The boot-in-recovery PPI has no interface: its presence is the status of the lookup.
  void* ppi = nullptr;
  if (!EFI_ERROR((*services)->LocatePpi(services, &guids::kBootInRecoveryModePpiGuid, 0, nullptr, &ppi)))
    return EFI_SUCCESS;
  (*services)->SetBootMode(services, BOOT_WITH_FULL_CONFIGURATION);
  return EFI_SUCCESS;
}

EFI_STATUS ResetSystem(PeiServicesPtr services) {
  fwlib::CallChangeGuard(services, fwlib::ChangeGuardPoint::BeforeReset);
  Io::Write8(0xCF9, 0x02);
  Io::Write8(0xCF9, 0x06);  // hard reset
  // Unbounded by design: the write above resets the platform, so nothing after it runs on real
  // hardware; halting keeps a platform that ignored it from running on into the caller.
  for (;;) cpu::Halt();
}

}  // namespace board_early
