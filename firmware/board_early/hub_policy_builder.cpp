#include "firmware/board_early/board_services.h"
#include "firmware/board_early/flash_descriptor.h"
#include "firmware/board_early/gpio_table.h"
#include "firmware/board_early/policy_builder.h"
#include "firmware/include/guids.h"
#include "firmware/platform/status.h"

namespace board_early {

namespace {

constexpr std::uint32_t kHpetBase = 0xFED00000;
constexpr std::uint32_t kTempMmioBase = 0xFEFF0000;
constexpr std::uint8_t kIoApicId = 2;

// LAN present: descriptor section 4 dword 9, bit 11.
constexpr std::uint32_t kLanStrapSelect = 0x4024;
constexpr std::uint32_t kLanPresent = 1u << 11;

// SATA lane tuning for ports 0 and 1, first to third generation; GPIO 90 tells the board variant.
constexpr std::uint32_t kSataVariantGpio = 90;
constexpr std::uint8_t kSataTuneHigh[3] = {4, 2, 7};
constexpr std::uint8_t kSataTuneLow[3] = {8, 3, 9};

template <class T>
T* AllocateZeroed(PeiServicesPtr services) {
  void* buffer = nullptr;
  if (EFI_ERROR((*services)->AllocatePool(services, sizeof(T), &buffer)) || buffer == nullptr) return nullptr;
  (*services)->SetMem(buffer, sizeof(T), 0);
  return static_cast<T*>(buffer);
}

struct PolicyRecords {
  EFI_PEI_PPI_DESCRIPTOR* descriptor;
  HubPolicyPpi* top;
  HubHpetConfig* hpet;
  HubThrottleConfig* throttle;
  HubIoApicConfig* ioApic;
  HubMemoryThrottling* memoryThrottling;
  HubSataConfig* sata;
  HubSataTuning* sataTuning;
  HubLanConfig* lan;
  HubRootPortConfig* rootPorts;
  HubBoardData* boardData;
  HubUsbConfig* usb;
};

// Twelve allocations in this order, each zero-filled at once; stops at the first that fails.
bool AllocateRecords(PeiServicesPtr s, PolicyRecords& r) {
  return (r.descriptor = AllocateZeroed<EFI_PEI_PPI_DESCRIPTOR>(s)) && (r.top = AllocateZeroed<HubPolicyPpi>(s)) &&
         (r.hpet = AllocateZeroed<HubHpetConfig>(s)) && (r.throttle = AllocateZeroed<HubThrottleConfig>(s)) &&
         (r.ioApic = AllocateZeroed<HubIoApicConfig>(s)) &&
         (r.memoryThrottling = AllocateZeroed<HubMemoryThrottling>(s)) && (r.sata = AllocateZeroed<HubSataConfig>(s)) &&
         (r.sataTuning = AllocateZeroed<HubSataTuning>(s)) && (r.lan = AllocateZeroed<HubLanConfig>(s)) &&
         (r.rootPorts = AllocateZeroed<HubRootPortConfig>(s)) && (r.boardData = AllocateZeroed<HubBoardData>(s)) &&
         (r.usb = AllocateZeroed<HubUsbConfig>(s));
}

void LinkRecords(PolicyRecords& r) {
  HubPolicyPpi& top = *r.top;
  top.Revision = kHubPolicyRevision;
  top.BusNumber = 0;
  top.Rcba = kRcba;
  top.PmBase = kPmBase;
  top.GpioBase = kGpioBase;
  top.LanConfig = r.lan;
  top.ThrottleConfig = r.throttle;
  top.HpetConfig = r.hpet;
  top.SataConfig = r.sata;
  top.RootPortConfig = r.rootPorts;
  top.IoApicConfig = r.ioApic;
  top.BoardData = r.boardData;
  top.UsbConfig = r.usb;
  r.throttle->MemoryThrottling = r.memoryThrottling;
  r.sata->Tuning = r.sataTuning;
}

void SetConstants(PolicyRecords& r, const fwlib::HubPortCounts& counts) {
  r.lan->Enable = 1;
  for (std::uint32_t i = 0; i < counts.RootPorts; ++i) r.rootPorts->LinkSpeed[i] = 0;
  r.hpet->Enable = 1;
  r.hpet->Base = kHpetBase;
  r.ioApic->IoApicId = kIoApicId;
  r.ioApic->RangeSelect = 0;
  r.ioApic->EntryMode = 1;
}

void BuildLan(const HubSetupOptions& o, HubLanConfig& lan) {
  lan.Enable = o.LanEnable & 1;
  if (FlashDescriptorValid() && (ReadDescriptorDwordTwoSteps(kLanStrapSelect) & kLanPresent) == 0) lan.Enable = 0;
}

void BuildSataTuning(HubSataTuning& t) {
  for (std::uint32_t p = 0; p < kHubPolicySataPorts; ++p)
    for (std::uint32_t g = 0; g < kHubPolicySataGenerations; ++g) t.PortGen[p][g] = {0, 0};
  for (std::uint32_t g = 0; g < kHubPolicySataGenerations; ++g) t.PortGen[0][g].Enable = 1;
  const bool high = ReadGpioLevel(kSataVariantGpio) != 0;
  for (std::uint32_t g = 0; g < kHubPolicySataGenerations; ++g) {
    if (high) {
      t.PortGen[0][g].Value = kSataTuneHigh[g];
      t.PortGen[1][g] = {kSataTuneHigh[g], 1};
    } else {
      t.PortGen[0][g].Value = kSataTuneLow[g];
    }
  }
}

void BuildMemoryThrottling(const HubSetupOptions& o, HubMemoryThrottling& m) {
  m.Enable = o.MemoryThrottlingStrap & 1;
  m.PinCtlC = 0x7;
  m.PinCtlD = 0x3;
}

}  // namespace

void RefreshBootMode(PeiServicesPtr services, EFI_BOOT_MODE& mode) {
  EFI_BOOT_MODE m = mode;
  if (!EFI_ERROR((*services)->GetBootMode(services, &m))) mode = m;
}

EFI_STATUS BuildAndInstallHubPolicy(PeiServicesPtr services, const HubSetupOptions& options) {
  fwlib::IgnoreStatus((*services)->InstallPpi(services, &kSmbusPolicyDescriptor));  // installs are not examined

  PolicyRecords r = {};
  if (!AllocateRecords(services, r)) return EFI_OUT_OF_RESOURCES;
  LinkRecords(r);
  const std::uint8_t series = Series();
  const fwlib::HubPortCounts counts = fwlib::PortCountsOf(series);
  const std::uint16_t deviceId = Cfg::Read(kLpc, lpc::kDeviceId);
  SetConstants(r, counts);

  BuildLan(options, *r.lan);
  r.top->Port80ToPci = options.Port80Route;
  r.sata->Mode = options.SataMode;
  for (std::uint32_t i = 0; i < counts.RootPorts; ++i) {
    r.rootPorts->LinkSpeed[i] = options.RootPortSpeed[i];
    if (options.RootPortGen1Probe[i] == 1 && options.RootPortEnable[0] != 0)
      ProbeRootPortGen1(i, options, *r.rootPorts);
  }
  // One boot-mode value for both reads: a failed read keeps what the previous one found.
  EFI_BOOT_MODE bootMode = BOOT_WITH_FULL_CONFIGURATION;
  RefreshBootMode(services, bootMode);
  if (bootMode == BOOT_IN_RECOVERY_MODE) r.sata->Mode = 0;
  BuildSataTuning(*r.sataTuning);
  BuildMemoryThrottling(options, *r.memoryThrottling);
  BuildUsbPolicy(services, options, *r.usb, series, deviceId, bootMode);
  r.boardData->EcPresent = ProbeEmbeddedController(deviceId);
  r.boardData->SmmBiosWriteProtect = 0;
  r.boardData->TempMmioBase = kTempMmioBase;

  // One descriptor for both installs: consumers of the first name run while it still names it.
  r.descriptor->Flags = kLastPpi;
  r.descriptor->Guid = &guids::kHubPolicyPpiAltGuid;
  r.descriptor->Ppi = r.top;
  fwlib::IgnoreStatus((*services)->InstallPpi(services, r.descriptor));  // installs are not examined
  r.descriptor->Guid = &guids::kHubPolicyPpiGuid;
  fwlib::IgnoreStatus((*services)->InstallPpi(services, r.descriptor));
  return EFI_SUCCESS;
}

namespace {
constexpr std::uint16_t kEcCommandPort = 0x66;

bool HasEmbeddedController(std::uint16_t deviceId) {
  switch (deviceId) {
    case 0x8C41: case 0x8C49: case 0x8C4B: case 0x8C4F: return true;
    default: return deviceId >= 0x9C41 && deviceId <= 0x9C47;
  }
}
}  // namespace

std::uint8_t ProbeEmbeddedController(std::uint16_t deviceId) {
  if (!HasEmbeddedController(deviceId)) return 0;
  // The EC ports decode to the LPC bus for the one read; the decode is put back as found, changed
  // or not.
  std::uint8_t present = 0;
  Cfg::WhileChanged(
      Cfg::At(kLpc, lpc::kIoDecodeEnables), Cfg::Change<std::uint16_t>{0xFFFF, lpc::kDecodeEcPorts},
      [&present] { present = Io::Read8(kEcCommandPort) != 0xFF ? 1 : 0; }, Cfg::Change<std::uint16_t>{0xFFFF, 0},
      Cfg::ChangeWrite::WhenDifferent);
  return present;
}

}  // namespace board_early
