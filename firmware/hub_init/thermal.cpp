// Thermal step: the one-time set-up of the hub's thermal-sensor device, done through the
// temporary window that the device borrows for the length of this step, and the pin controls of
// memory throttling.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/platform/registers/hub_functions.h"

namespace hub_init {
namespace {

using reg::Mem;
namespace thermal = regs::thermal;
using fwlib::WriteRow;

// The sensor's one-time settings, in its window.
inline constexpr fwlib::RegisterRow kThermalSetup[] = {
    WriteRow(thermal::kSetting10, 0x0154), WriteRow(thermal::kSetting06, 0xFF), WriteRow(thermal::kSetting80, 0xFF),
    WriteRow(thermal::kSetting84, 0x00),   WriteRow(thermal::kSetting82, 0x00),
};
inline constexpr std::uint8_t kAnySeries = 0;

// Descriptor section 4, word 15: bit 14 asks for the extra sensor setting.
inline constexpr std::uint32_t kSection4Word15 = 0x0000403C;
inline constexpr std::uint32_t kExtraSensorSetting = 1u << 14;

constexpr std::uint32_t Bit(std::uint8_t value, unsigned bit, unsigned to) { return ((value >> bit) & 1u) << to; }

void ThrottlePins(const HubMemoryThrottling& pins, std::uint32_t rcbaBase) {
  const std::uint32_t low = Bit(pins.PinCtlC, 0, 30) | Bit(pins.PinCtlD, 0, 31) | Bit(pins.PinCtlC, 1, 14) |
                            Bit(pins.PinCtlD, 1, 15);
  Mem::AndThenOr(rcbaBase, rcba::kThrottlePins, 0x0FFF0FFFu, low);
  const std::uint32_t high = Bit(pins.PinCtlC, 2, 10) | Bit(pins.PinCtlD, 2, 11);
  Mem::AndThenOr(rcbaBase, rcba::kThrottlePinsHigh, 0xFFFFF0FFu, high);
}

}  // namespace

EFI_STATUS ThermalStep(PeiServicesPtr, const HubPolicyPpi* policy) {
  const std::uint32_t f = thermal::Function(policy->BusNumber);
  const std::uint32_t window = policy->BoardData != nullptr ? policy->BoardData->TempMmioBase : 0;

  WinCfg::Write(f, thermal::kBar, window);
  WinCfg::Write(f, thermal::kBarHigh, 0u);
  WinCfg::Or(f, thermal::kBar, thermal::kWindowEnable);

  fwlib::ApplyRows<Mem>(kThermalSetup, window, kAnySeries);
  // The descriptor is reached through Rcba as the hardware holds it.
  const std::uint32_t rcbaBase = RcbaFromConfig();
  Mem::AndThenOr(rcbaBase, rcba::kDescriptorSelect, rcba::kDescriptorSelectKeep, kSection4Word15);
  if ((Mem::Read(rcbaBase, rcba::kDescriptorData) & kExtraSensorSetting) != 0)
    Mem::Write(window, thermal::kExtraSetting, std::uint8_t{0x01});

  // The window goes back: enable off first, then the base.
  WinCfg::And(f, thermal::kBar, ~thermal::kWindowEnable);
  WinCfg::Write(f, thermal::kBar, 0u);

  const HubMemoryThrottling* pins =
      policy->ThrottleConfig != nullptr ? policy->ThrottleConfig->MemoryThrottling : nullptr;
  if (pins != nullptr && pins->Enable != 0) ThrottlePins(*pins, policy->Rcba);
  return EFI_SUCCESS;
}

}  // namespace hub_init
