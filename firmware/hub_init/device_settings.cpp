// Device settings: the hub's PCI Express root ports (target link speed and two fixed settings),
// the EHCI controllers' configuration space, the high-precision event timer, where port-0x80
// cycles go, the SATA mode and, on series 2, three hub-internal settings over the sideband.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_identification.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/hub_init/sideband.h"

namespace hub_init {
namespace {

using reg::Mem;

// Root port registers (config Bus:28.i).
inline constexpr std::uint32_t kPortVendorId = 0x00;
inline constexpr std::uint32_t kPortLinkControl2 = 0x70;  // 16-bit, bits 3:0 target link speed
inline constexpr std::uint16_t kTargetSpeedMask = 0x000F;
inline constexpr std::uint32_t kPortConfig338 = 0x338;
inline constexpr std::uint32_t kPortConfigF4 = 0xF4;  // root port 0 only
inline constexpr std::uint16_t kAbsentVendor = 0xFFFF;
// Time a port needs to retrain after its target speed changed.
inline constexpr std::uint32_t kSpeedChangeSettleUs = 100000;

inline constexpr std::uint32_t kEhciDevice[kHubPolicyEhciControllers] = {29, 26};
inline constexpr std::uint32_t kEhciConfig88 = 0x88;

inline constexpr std::uint32_t kLpcConfigAc = 0xAC;  // bus 0

// HPET: the timer decodes at one of four 4 KiB pages from 0xFED00000, which Rcba + 0x3404 selects
// in bits 1:0 and enables with bit 7; the configuration word at + 0x10 has the enable in bit 0.
inline constexpr std::uint32_t kHpetControl = 0x3404;
inline constexpr std::uint32_t kHpetDecodeEnable = 0x80;
inline constexpr std::uint32_t kHpetWindowBase = 0xFED00000;
inline constexpr std::uint32_t kHpetSelectMask = 0x3000;  // Base bits 13:12 pick the page
inline constexpr std::uint32_t kHpetConfiguration = 0x10;

inline constexpr std::uint32_t kGeneralControl = 0x3410;
inline constexpr std::uint32_t kPort80ToPci = 1u << 2;

// Series 2: hub-internal settings on sideband port 0xED.
inline constexpr LaneRow kSidebandRows9C[] = {
    {0xED00015C, 0xFFFFF7FF, 0x00003700},
    {0xED000118, 0xFFFFFFFF, 0x00C00000},
    {0xED000120, 0xFFFFFFFF, 0x00240000},
};

constexpr std::uint16_t WantedSpeed(std::uint32_t linkSpeed) { return linkSpeed == 1 ? 1 : 2; }

bool PortPresent(std::uint32_t port, std::uint32_t bus) {
  return WinCfg::Read16(RootPort(port, kPortVendorId, bus)) != kAbsentVendor;
}

void RootPortSpeeds(const HubPolicyPpi& policy, std::uint8_t ports) {
  if (policy.RootPortConfig == nullptr) return;
  bool changed = false;
  for (std::uint32_t i = 0; i < ports; ++i) {
    if (!PortPresent(i, policy.BusNumber)) continue;
    const std::uint32_t control = RootPort(i, kPortLinkControl2, policy.BusNumber);
    const std::uint16_t wanted = WantedSpeed(policy.RootPortConfig->LinkSpeed[i]);
    // One read decides and serves as the read of the read-modify-write.
    const std::uint16_t old = WinCfg::Read16(control);
    if ((old & kTargetSpeedMask) == wanted) continue;
    WinCfg::Write16(control, static_cast<std::uint16_t>((old & ~kTargetSpeedMask) | wanted));
    changed = true;
  }
  // Paid only when some port had to change: a boot whose ports already hold their speeds waits
  // for nothing.
  if (changed) DelayUs(kSpeedChangeSettleUs);
}

void RootPortFixedSettings(std::uint32_t bus, std::uint8_t ports) {
  for (std::uint32_t i = 0; i < ports; ++i) {
    if (!PortPresent(i, bus)) continue;
    WinCfg::And32(RootPort(i, kPortConfig338, bus), ~(1u << 26));
    if (i == 0) WinCfg::AndThenOr8(RootPort(0, kPortConfigF4, bus), 0x9F, 0x80);
  }
}

// Only a base on one of the timer's four pages can be decoded. Any other value would enable the
// decode at one page and write the configuration word somewhere else in the address space.
constexpr bool HpetBaseDecodable(std::uint32_t base) { return (base & ~kHpetSelectMask) == kHpetWindowBase; }
static_assert(HpetBaseDecodable(0xFED00000) && HpetBaseDecodable(0xFED03000));
static_assert(!HpetBaseDecodable(0xFED04000) && !HpetBaseDecodable(0xFED00400) && !HpetBaseDecodable(0));

void Hpet(const HubHpetConfig* hpet, std::uint32_t rcba) {
  // Only the value 1 enables; with anything else a previous enable stays as it is.
  if (hpet == nullptr || hpet->Enable != 1 || !HpetBaseDecodable(hpet->Base)) return;
  Mem::AndThenOr32(rcba + kHpetControl, 0xFFFFFFFC, kHpetDecodeEnable | ((hpet->Base >> 12) & 3));
  Mem::Read32(rcba + kHpetControl);
  Mem::Or32(hpet->Base + kHpetConfiguration, 0x00000001);
}

void Port80Routing(std::uint32_t port80ToPci, std::uint32_t rcba) {
  if (port80ToPci != 0) Mem::Or32(rcba + kGeneralControl, kPort80ToPci);
  else Mem::And32(rcba + kGeneralControl, ~kPort80ToPci);
  Mem::Read32(rcba + kGeneralControl);
}

}  // namespace

EFI_STATUS DeviceSettings(PeiServicesPtr, const HubPolicyPpi* policy) {
  const std::uint8_t series = Series();
  const std::uint8_t ports = fwlib::RootPortCountOf(series);
  const std::uint32_t bus = policy->BusNumber;
  const std::uint32_t rcba = policy->Rcba;

  WinCfg::And32(Lpc(kLpcConfigAc), ~(1u << 20));
  RootPortSpeeds(*policy, ports);
  RootPortFixedSettings(bus, ports);
  for (std::uint32_t j = 0; j < PortCountsOf(series).ehci; ++j)
    WinCfg::And32(pci::Offset(bus, kEhciDevice[j], 0, kEhciConfig88), ~(1u << 2));
  Hpet(policy->HpetConfig, rcba);
  Port80Routing(policy->Port80ToPci, rcba);
  SataModeSettings(policy, series, rcba);
  if (series == fwlib::HubSeries9C)
    ApplyLaneRows(rcba, {kSidebandRows9C, sizeof(kSidebandRows9C) / sizeof(kSidebandRows9C[0])}, nullptr);
  return EFI_SUCCESS;
}

}  // namespace hub_init
