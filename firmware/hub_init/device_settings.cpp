// Device settings: the hub's PCI Express root ports (target link speed and two fixed settings),
// the EHCI controllers' configuration space, the high-precision event timer, where port-0x80
// cycles go, the SATA mode and, on series 2, three hub-internal settings over the sideband.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_identification.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/hub_init/sideband.h"
#include "firmware/platform/registers/ehci.h"
#include "firmware/platform/registers/legacy.h"

namespace hub_init {
namespace {

using reg::Mem;
namespace ehci = regs::ehci;
namespace legacy = regs::legacy;
// Time a port needs to retrain after its target speed changed.
inline constexpr std::uint32_t kSpeedChangeSettleUs = 100000;

// Series 2: hub-internal settings on sideband port 0xED.
inline constexpr LaneRow kSidebandRows9C[] = {
    SidebandRow(0xED00015C, 0xFFFFF7FF, 0x00003700),
    SidebandRow(0xED000118, 0xFFFFFFFF, 0x00C00000),
    SidebandRow(0xED000120, 0xFFFFFFFF, 0x00240000),
};

constexpr std::uint16_t WantedSpeed(std::uint32_t linkSpeed) { return linkSpeed == 1 ? 1 : 2; }

bool PortPresent(std::uint32_t port, std::uint32_t bus) {
  return WinCfg::Read(rp::Port(port, bus), rp::kVendorId) != rp::kAbsent;
}

void RootPortSpeeds(const HubPolicyPpi& policy, std::uint8_t ports) {
  if (policy.RootPortConfig == nullptr) return;
  bool changed = false;
  for (std::uint32_t i = 0; i < ports; ++i) {
    if (!PortPresent(i, policy.BusNumber)) continue;
    const std::uint16_t wanted = WantedSpeed(policy.RootPortConfig->LinkSpeed[i]);
    // One read decides and serves as the read of the read-modify-write.
    if (WinCfg::UpdateIfDifferent(rp::Port(i, policy.BusNumber), rp::kLinkControl2,
                                  static_cast<std::uint16_t>(~rp::kTargetLinkSpeed.Mask), wanted))
      changed = true;
  }
  // Paid only when some port had to change: a boot whose ports already hold their speeds waits
  // for nothing. A settle time without a working timer is not waited; the ports go on as they
  // would after it, and the delay's own bound keeps it short (see DelayMicroseconds).
  if (changed) fwlib::IgnoreStatus(DelayUs(kSpeedChangeSettleUs));
}

void RootPortFixedSettings(std::uint32_t bus, std::uint8_t ports) {
  for (std::uint32_t i = 0; i < ports; ++i) {
    if (!PortPresent(i, bus)) continue;
    WinCfg::And(rp::Port(i, bus), rp::kConfig338, ~(1u << 26));
    if (i == 0) WinCfg::AndThenOr(rp::Port(0, bus), rp::kConfigF4, std::uint8_t{0x9F}, std::uint8_t{0x80});
  }
}

// Only a base on one of the timer's four pages can be decoded. Any other value would enable the
// decode at one page and write the configuration word somewhere else in the address space.
constexpr bool HpetBaseDecodable(std::uint32_t base) {
  return (base & ~legacy::kHpetPageSelect) == legacy::kHpetWindowBase;
}
static_assert(HpetBaseDecodable(0xFED00000) && HpetBaseDecodable(0xFED03000));
static_assert(!HpetBaseDecodable(0xFED04000) && !HpetBaseDecodable(0xFED00400) && !HpetBaseDecodable(0));

void Hpet(const HubHpetConfig* hpet, std::uint32_t rcbaBase) {
  // Only the value 1 enables; with anything else a previous enable stays as it is.
  if (hpet == nullptr || hpet->Enable != 1 || !HpetBaseDecodable(hpet->Base)) return;
  Mem::AndThenOr(rcbaBase, rcba::kHpetControl, 0xFFFFFFFCu, rcba::kHpetDecodeEnable | ((hpet->Base >> 12) & 3));
  static_cast<void>(Mem::Read(rcbaBase, rcba::kHpetControl));  // the decode is on before the timer is touched
  Mem::Or(hpet->Base, legacy::kHpetConfiguration, legacy::kHpetEnable);
}

void Port80Routing(std::uint32_t port80ToPci, std::uint32_t rcbaBase) {
  if (port80ToPci != 0) Mem::Or(rcbaBase, rcba::kGeneralControl, rcba::kPort80ToPci);
  else Mem::And(rcbaBase, rcba::kGeneralControl, ~rcba::kPort80ToPci);
  static_cast<void>(Mem::Read(rcbaBase, rcba::kGeneralControl));  // pushes the write out
}

}  // namespace

EFI_STATUS DeviceSettings(PeiServicesPtr, const HubPolicyPpi* policy) {
  const std::uint8_t series = Series();
  const std::uint8_t ports = fwlib::RootPortCountOf(series);
  const std::uint32_t bus = policy->BusNumber;
  const std::uint32_t rcbaBase = policy->Rcba;

  WinCfg::And(lpc::Function(), lpc::kPmConfig, ~lpc::kPmConfigBit20);
  RootPortSpeeds(*policy, ports);
  RootPortFixedSettings(bus, ports);
  for (std::uint32_t j = 0; j < fwlib::PortCountsOf(series).EhciControllers; ++j)
    WinCfg::And(ehci::Controller(j, bus), ehci::kConfig88, ~(1u << 2));
  Hpet(policy->HpetConfig, rcbaBase);
  Port80Routing(policy->Port80ToPci, rcbaBase);
  SataModeSettings(policy, series, rcbaBase);
  // The step returns success whatever the sideband did: these settings are tuning, and a hub
  // that refuses one works without it.
  if (series == fwlib::HubSeries9C)
    fwlib::IgnoreStatus(
        ApplyLaneRows(rcbaBase, kSidebandRows9C, nullptr));
  return EFI_SUCCESS;
}

}  // namespace hub_init
