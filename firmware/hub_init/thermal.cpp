// Thermal step: the one-time set-up of the hub's thermal-sensor device, done through the
// temporary window that the device borrows for the length of this step, and the pin controls of
// memory throttling.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_steps.h"

namespace hub_init {
namespace {

using reg::Mem;

// Thermal-sensor device, config Bus:31.6.
inline constexpr std::uint32_t kThermalFunction = 6;
inline constexpr std::uint32_t kThermalBar = 0x40;  // bit 0 enables the window
inline constexpr std::uint32_t kThermalBarHigh = 0x44;
inline constexpr std::uint32_t kWindowEnable = 0x1;

// One write in the window: offset, width in bytes, value.
struct WindowWrite {
  std::uint16_t Offset;
  std::uint8_t Width;
  std::uint16_t Value;
};
inline constexpr WindowWrite kThermalSetup[] = {
    {0x10, 2, 0x0154}, {0x06, 1, 0xFF}, {0x80, 1, 0xFF}, {0x84, 1, 0x00}, {0x82, 1, 0x00},
};

// Descriptor section 4, word 15: bit 14 asks for the extra sensor setting.
inline constexpr std::uint32_t kDescriptorSelect = 0x38B0;
inline constexpr std::uint32_t kDescriptorData = 0x38B4;
inline constexpr std::uint32_t kSection4Word15 = 0x0000403C;
inline constexpr std::uint32_t kExtraSensorSetting = 1u << 14;
inline constexpr std::uint32_t kThermalExtra = 0x0A;

// Memory-throttling pin controls, offsets from the policy's Rcba.
inline constexpr std::uint32_t kThrottlePins = 0x33D4;
inline constexpr std::uint32_t kThrottlePinsHigh = 0x33C8;

constexpr std::uint32_t Thermal(std::uint32_t reg, std::uint32_t bus) {
  return pci::Offset(bus, kLpcDevice, kThermalFunction, reg);
}
constexpr std::uint32_t Bit(std::uint8_t value, unsigned bit, unsigned to) { return ((value >> bit) & 1u) << to; }

void ThrottlePins(const HubMemoryThrottling& pins, std::uint32_t rcba) {
  const std::uint32_t low = Bit(pins.PinCtlC, 0, 30) | Bit(pins.PinCtlD, 0, 31) | Bit(pins.PinCtlC, 1, 14) |
                            Bit(pins.PinCtlD, 1, 15);
  Mem::AndThenOr32(rcba + kThrottlePins, 0x0FFF0FFF, low);
  const std::uint32_t high = Bit(pins.PinCtlC, 2, 10) | Bit(pins.PinCtlD, 2, 11);
  Mem::AndThenOr32(rcba + kThrottlePinsHigh, 0xFFFFF0FF, high);
}

}  // namespace

EFI_STATUS ThermalStep(PeiServicesPtr, const HubPolicyPpi* policy) {
  const std::uint32_t bus = policy->BusNumber;
  const std::uint32_t window = policy->BoardData != nullptr ? policy->BoardData->TempMmioBase : 0;

  WinCfg::Write32(Thermal(kThermalBar, bus), window);
  WinCfg::Write32(Thermal(kThermalBarHigh, bus), 0);
  WinCfg::Or32(Thermal(kThermalBar, bus), kWindowEnable);

  for (const WindowWrite& w : kThermalSetup) {
    if (w.Width == 2) Mem::Write16(window + w.Offset, w.Value);
    else Mem::Write8(window + w.Offset, static_cast<std::uint8_t>(w.Value));
  }
  // The descriptor is reached through Rcba as the hardware holds it.
  const std::uint32_t rcba = RcbaFromConfig();
  Mem::AndThenOr32(rcba + kDescriptorSelect, 0xFFFF8003, kSection4Word15);
  if ((Mem::Read32(rcba + kDescriptorData) & kExtraSensorSetting) != 0) Mem::Write8(window + kThermalExtra, 0x01);

  // The window goes back: enable off first, then the base.
  WinCfg::And32(Thermal(kThermalBar, bus), ~kWindowEnable);
  WinCfg::Write32(Thermal(kThermalBar, bus), 0);

  const HubMemoryThrottling* pins =
      policy->ThrottleConfig != nullptr ? policy->ThrottleConfig->MemoryThrottling : nullptr;
  if (pins != nullptr && pins->Enable != 0) ThrottlePins(*pins, policy->Rcba);
  return EFI_SUCCESS;
}

}  // namespace hub_init
