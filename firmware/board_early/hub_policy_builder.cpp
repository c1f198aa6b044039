/*
 * Builds the hub policy out of zero-filled pool records, links them under one top record, fills
 * them from the setup options and from hardware reads, and installs the result under two GUIDs.
 * BuildAndInstallHubPolicy calls the helpers in a fixed order: allocation, links, constants, then
 * the option-driven values, which replace some of the constants. The helpers work through one
 * stack struct of pointers, so what they write lands directly in the records that consumers
 * receive. The code at the end probes for an embedded controller through its I/O port.
 */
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
// Indexed by generation, so kHubPolicySataGenerations must not exceed the three entries here. With
// GPIO 90 low, the second generation of port 0 gets kSataTuneLow[1] = 3.
constexpr std::uint8_t kSataTuneHigh[3] = {4, 2, 7};
constexpr std::uint8_t kSataTuneLow[3] = {8, 3, 9};

// A failed call and a null buffer both come back as null, so callers have one thing to test. The
// zero fill matters because later steps leave many fields unset.
template <class T>
T* AllocateZeroed(PeiServicesPtr services) {
  void* buffer = nullptr;
  if (EFI_ERROR((*services)->AllocatePool(services, sizeof(T), &buffer)) || buffer == nullptr) return nullptr;
  (*services)->SetMem(buffer, sizeof(T), 0);
  return static_cast<T*>(buffer);
}

// Holds pointers only: the struct goes away with the caller's stack frame, while the pool records
// stay for the policy's consumers.
struct PolicyRecords {
  EFI_PEI_PPI_DESCRIPTOR* Descriptor;
  HubPolicyPpi* Top;
  HubHpetConfig* Hpet;
  HubThrottleConfig* Throttle;
  HubIoApicConfig* IoApic;
  HubMemoryThrottling* MemoryThrottling;
  HubSataConfig* Sata;
  HubSataTuning* SataTuning;
  HubLanConfig* Lan;
  HubRootPortConfig* RootPorts;
  HubBoardData* BoardData;
  HubUsbConfig* Usb;
};

// Twelve allocations in this order, each zero-filled at once; stops at the first that fails.
bool AllocateRecords(PeiServicesPtr s, PolicyRecords& r) {
  return (r.Descriptor = AllocateZeroed<EFI_PEI_PPI_DESCRIPTOR>(s)) && (r.Top = AllocateZeroed<HubPolicyPpi>(s)) &&
         (r.Hpet = AllocateZeroed<HubHpetConfig>(s)) && (r.Throttle = AllocateZeroed<HubThrottleConfig>(s)) &&
         (r.IoApic = AllocateZeroed<HubIoApicConfig>(s)) &&
         (r.MemoryThrottling = AllocateZeroed<HubMemoryThrottling>(s)) && (r.Sata = AllocateZeroed<HubSataConfig>(s)) &&
         (r.SataTuning = AllocateZeroed<HubSataTuning>(s)) && (r.Lan = AllocateZeroed<HubLanConfig>(s)) &&
         (r.RootPorts = AllocateZeroed<HubRootPortConfig>(s)) && (r.BoardData = AllocateZeroed<HubBoardData>(s)) &&
         (r.Usb = AllocateZeroed<HubUsbConfig>(s));
}

// Dereferences the records unchecked, so it may run only after AllocateRecords returned true.
void LinkRecords(PolicyRecords& r) {
  HubPolicyPpi& top = *r.Top;
  top.Revision = kHubPolicyRevision;
  top.BusNumber = 0;
  top.Rcba = kRcba;
  top.PmBase = kPmBase;
  top.GpioBase = kGpioBase;
  top.LanConfig = r.Lan;
  top.ThrottleConfig = r.Throttle;
  top.HpetConfig = r.Hpet;
  top.SataConfig = r.Sata;
  top.RootPortConfig = r.RootPorts;
  top.IoApicConfig = r.IoApic;
  top.BoardData = r.BoardData;
  top.UsbConfig = r.Usb;
  // These two hang below the throttle and SATA records, so a consumer reaches them in two steps
  // from the top record.
  r.Throttle->MemoryThrottling = r.MemoryThrottling;
  r.Sata->Tuning = r.SataTuning;
}

// Runs before the option-driven steps: the LAN enable and the link speeds are starting values that
// BuildLan and the root-port loop overwrite.
void SetConstants(PolicyRecords& r, const fwlib::HubPortCounts& counts) {
  r.Lan->Enable = 1;
  for (std::uint32_t i = 0; i < counts.RootPorts; ++i) r.RootPorts->LinkSpeed[i] = 0;
  r.Hpet->Enable = 1;
  r.Hpet->Base = kHpetBase;
  r.IoApic->IoApicId = kIoApicId;
  r.IoApic->RangeSelect = 0;
  r.IoApic->EntryMode = 1;
}

void BuildLan(const HubSetupOptions& o, HubLanConfig& lan) {
  lan.Enable = o.LanEnable & 1;
  // The strap can turn the LAN off but not on: option 1 with bit 11 clear gives 0, and option 0
  // stays 0. Without a valid descriptor the option alone decides.
  if (FlashDescriptorValid() && (ReadDescriptorDwordTwoSteps(kLanStrapSelect) & kLanPresent) == 0) lan.Enable = 0;
}

void BuildSataTuning(HubSataTuning& t) {
  for (std::uint32_t p = 0; p < kHubPolicySataPorts; ++p)
    for (std::uint32_t g = 0; g < kHubPolicySataGenerations; ++g) t.PortGen[p][g] = {0, 0};
  for (std::uint32_t g = 0; g < kHubPolicySataGenerations; ++g) t.PortGen[0][g].Enable = 1;
  // A high level tunes ports 0 and 1 alike. A low level tunes port 0 only, and port 1 keeps the
  // zeros written above.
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

// Reads into a copy, so a failing GetBootMode cannot disturb the caller's value.
void RefreshBootMode(PeiServicesPtr services, EFI_BOOT_MODE& mode) {
  EFI_BOOT_MODE m = mode;
  if (!EFI_ERROR((*services)->GetBootMode(services, &m))) mode = m;
}

EFI_STATUS BuildAndInstallHubPolicy(PeiServicesPtr services, const HubSetupOptions& options) {
  fwlib::IgnoreStatus((*services)->InstallPpi(services, &kSmbusPolicyDescriptor));  // installs are not examined

  PolicyRecords r = {};
  // Records allocated before the failure are left behind, since PEI has no service to free pool.
  // The SMBus policy install above is not undone.
  if (!AllocateRecords(services, r)) return EFI_OUT_OF_RESOURCES;
  LinkRecords(r);
  const std::uint8_t series = Series();
  const fwlib::HubPortCounts counts = fwlib::PortCountsOf(series);
  const std::uint16_t deviceId = Cfg::Read(kLpc, lpc::kDeviceId);
  SetConstants(r, counts);

  BuildLan(options, *r.Lan);
  r.Top->Port80ToPci = options.Port80Route;
  r.Sata->Mode = options.SataMode;
  // The option arrays hold eight entries, so counts.RootPorts must not exceed 8.
  for (std::uint32_t i = 0; i < counts.RootPorts; ++i) {
    // Stored before the probe, which returns at once for a port whose speed is already nonzero.
    r.RootPorts->LinkSpeed[i] = options.RootPortSpeed[i];
    if (options.RootPortGen1Probe[i] == 1 && options.RootPortEnable[0] != 0)
      ProbeRootPortGen1(i, options, *r.RootPorts);
  }
  // One boot-mode value for both reads: a failed read keeps what the previous one found.
  EFI_BOOT_MODE bootMode = BOOT_WITH_FULL_CONFIGURATION;
  RefreshBootMode(services, bootMode);
  // Has to follow the copy of options.SataMode above, or the setup choice would win over recovery.
  if (bootMode == BOOT_IN_RECOVERY_MODE) r.Sata->Mode = 0;
  BuildSataTuning(*r.SataTuning);
  BuildMemoryThrottling(options, *r.MemoryThrottling);
  // Relies on the USB record still being zero-filled, and may update bootMode again.
  BuildUsbPolicy(services, options, *r.Usb, series, deviceId, bootMode);
  r.BoardData->EcPresent = ProbeEmbeddedController(deviceId);
  r.BoardData->SmmBiosWriteProtect = 0;
  r.BoardData->TempMmioBase = kTempMmioBase;

  // One descriptor for both installs: consumers of the first name run while it still names it.
  r.Descriptor->Flags = kLastPpi;
  r.Descriptor->Guid = &guids::kHubPolicyPpiAltGuid;
  // The records are complete by this point, because callbacks waiting for the GUID can run inside
  // InstallPpi.
  r.Descriptor->Ppi = r.Top;
  fwlib::IgnoreStatus((*services)->InstallPpi(services, r.Descriptor));  // installs are not examined
  r.Descriptor->Guid = &guids::kHubPolicyPpiGuid;
  fwlib::IgnoreStatus((*services)->InstallPpi(services, r.Descriptor));
  // Success means that the policy was built; it says nothing about the installs.
  return EFI_SUCCESS;
}

namespace {
constexpr std::uint16_t kEcCommandPort = 0x66;

// Four single IDs, or the range 0x9C41 to 0x9C47 with both ends included. For example, 0x8C42
// gives false, and its port is then never read.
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
  // The AND mask 0xFFFF clears nothing, so decodes already enabled stay on during the read. A port
  // that nobody drives reads as 0xFF, which is why that value counts as absent.
  Cfg::WhileChanged(
      Cfg::At(kLpc, lpc::kIoDecodeEnables), Cfg::Change<std::uint16_t>{0xFFFF, lpc::kDecodeEcPorts},
      [&present] { present = Io::Read8(kEcCommandPort) != 0xFF ? 1 : 0; }, Cfg::Change<std::uint16_t>{0xFFFF, 0},
      Cfg::ChangeWrite::WhenDifferent);
  return present;
}

}  // namespace board_early
