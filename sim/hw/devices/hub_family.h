// Which hub a device ID names, as far as the hardware model cares: the register layouts of the
// GPIO and ACPI blocks and the functions present differ between the two series.
#pragma once
#include <cstdint>

namespace sim::hw {

enum class HubFamily { Series1, Series2, Other };

constexpr HubFamily HubFamilyOf(std::uint16_t lpcDeviceId) {
  switch (lpcDeviceId) {
    case 0x8C41: case 0x8C42: case 0x8C44: case 0x8C46: case 0x8C49: case 0x8C4A: case 0x8C4B: case 0x8C4C:
    case 0x8C4E: case 0x8C4F: case 0x8C50: case 0x8C52: case 0x8C54: case 0x8C56: case 0x8C58: case 0x8C5C:
      return HubFamily::Series1;
    default:
      return lpcDeviceId >= 0x9C41 && lpcDeviceId <= 0x9C47 ? HubFamily::Series2 : HubFamily::Other;
  }
}

// Root ports the hub has at 0:28.x.
constexpr unsigned HubRootPorts(HubFamily f) { return f == HubFamily::Series1 ? 8 : f == HubFamily::Series2 ? 6 : 0; }

}  // namespace sim::hw
