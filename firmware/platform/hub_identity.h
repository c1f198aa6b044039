// Hub identification and boot-state queries, read through the module's own configuration access.
#pragma once
#include <cstdint>

#include "firmware/platform/pci_config.h"
#include "firmware/platform/registers/lpc_bridge.h"

namespace fwlib {

inline constexpr std::uint8_t HubSeries8C = 1;
inline constexpr std::uint8_t HubSeries9C = 2;
inline constexpr std::uint8_t HubSeriesOther = 3;

inline constexpr std::uint16_t kHubSeries8CIds[] = {0x8C41, 0x8C42, 0x8C44, 0x8C46, 0x8C49, 0x8C4A,
                                                    0x8C4B, 0x8C4C, 0x8C4E, 0x8C4F, 0x8C50, 0x8C52,
                                                    0x8C54, 0x8C56, 0x8C58, 0x8C5C};
inline constexpr std::uint16_t kHubSeries9CIds[] = {0x9C41, 0x9C42, 0x9C43, 0x9C44, 0x9C45, 0x9C46, 0x9C47};


constexpr std::uint8_t HubSeriesOf(std::uint16_t deviceId) {
  for (std::uint16_t id : kHubSeries8CIds)
    if (id == deviceId) return HubSeries8C;
  for (std::uint16_t id : kHubSeries9CIds)
    if (id == deviceId) return HubSeries9C;
  return HubSeriesOther;
}

// What each series has, the one table every module counts from.
struct HubPortCounts {
  std::uint8_t RootPorts;
  std::uint8_t SataPorts;  // equals the USB 3 port count
  std::uint8_t Usb3Ports;
  std::uint8_t Usb2Ports;
  std::uint8_t EhciControllers;
};
constexpr HubPortCounts PortCountsOf(std::uint8_t series) {
  return series == HubSeries8C   ? HubPortCounts{8, 6, 6, 14, 2}
         : series == HubSeries9C ? HubPortCounts{6, 4, 4, 8, 1}
                                 : HubPortCounts{0, 0, 0, 0, 0};
}
static_assert(PortCountsOf(HubSeries8C).Usb2Ports == 14 && PortCountsOf(HubSeries9C).RootPorts == 6);

constexpr std::uint8_t RootPortCountOf(std::uint8_t series) { return PortCountsOf(series).RootPorts; }

template <class Cfg>
std::uint8_t HubSeries() {
  return HubSeriesOf(Cfg::Read(regs::lpc::Function(), regs::lpc::kDeviceId));
}

template <class Cfg>
std::uint8_t HubRootPortCount() {
  return RootPortCountOf(HubSeries<Cfg>());
}

// code 1: A bit 5; 2: B bit 1 and A bit 1 and not A bit 5; 3: B bit 1; 4: A bit 1; 5: A bit 0;
// A and B are the low bytes of 0:31.0 + 0xA2 and + 0xA4.
constexpr bool BootStateFrom(std::uint32_t code, std::uint8_t a, std::uint8_t b) {
  switch (code) {
    case 1: return (a & 0x20) != 0;
    case 2: return (b & 0x02) != 0 && (a & 0x02) != 0 && (a & 0x20) == 0;
    case 3: return (b & 0x02) != 0;
    case 4: return (a & 0x02) != 0;
    case 5: return (a & 0x01) != 0;
    default: return false;
  }
}

template <class Cfg>
bool BootStateQuery(std::uint32_t code) {
  const auto a = static_cast<std::uint8_t>(Cfg::Read(regs::lpc::Function(), regs::lpc::kGenPmCon2));
  const auto b = static_cast<std::uint8_t>(Cfg::Read(regs::lpc::Function(), regs::lpc::kGenPmCon3));
  return BootStateFrom(code, a, b);
}

}  // namespace fwlib
