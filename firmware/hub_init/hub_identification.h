// Hub identification beyond the series: the stepping class that selects the lane and SATA tables,
// and the per-series port counts. Like the series query they read the hardware on every call.
#pragma once
#include <cstdint>

#include "firmware/platform/hub_identity.h"

namespace hub_init {

// Stepping classes: 0 (series 1, revision 0x02), 1..3 (series 1, revisions 0x03..0x05),
// 4..6 (series 2, revisions 0x02..0x04), 7 (any other combination).
inline constexpr std::uint8_t kSteppingOther = 7;

constexpr std::uint8_t SteppingClassOf(std::uint8_t series, std::uint8_t revisionId) {
  if (series == fwlib::HubSeries8C && revisionId >= 0x02 && revisionId <= 0x05)
    return static_cast<std::uint8_t>(revisionId - 0x02);
  if (series == fwlib::HubSeries9C && revisionId >= 0x02 && revisionId <= 0x04)
    return static_cast<std::uint8_t>(revisionId - 0x02 + 4);
  return kSteppingOther;
}
static_assert(SteppingClassOf(fwlib::HubSeries8C, 0x03) == 1);
static_assert(SteppingClassOf(fwlib::HubSeries8C, 0x05) == 3);
static_assert(SteppingClassOf(fwlib::HubSeries9C, 0x02) == 4);
static_assert(SteppingClassOf(fwlib::HubSeries9C, 0x05) == kSteppingOther);
static_assert(SteppingClassOf(fwlib::HubSeriesOther, 0x02) == kSteppingOther);

// Tables come per class group: class 0, classes 1-3, classes 4-6; class 7 selects none.
enum class ClassGroup : std::uint8_t { Class0 = 0, Classes1To3 = 1, Classes4To6 = 2, None = 3 };
inline constexpr unsigned kClassGroups = 3;  // groups that have tables

constexpr ClassGroup GroupOf(std::uint8_t steppingClass) {
  return steppingClass == 0   ? ClassGroup::Class0
         : steppingClass <= 3 ? ClassGroup::Classes1To3
         : steppingClass <= 6 ? ClassGroup::Classes4To6
                              : ClassGroup::None;
}

// Reads the revision ID and the device ID of 0:31.0 through the window.
std::uint8_t HubStepping();
// Series through the ports, then the count of the table above.
std::uint8_t HubSataPortCount();
std::uint8_t HubUsb3PortCount();
std::uint8_t HubEhciControllerCount();
std::uint8_t HubUsb2PortCount();

}  // namespace hub_init
