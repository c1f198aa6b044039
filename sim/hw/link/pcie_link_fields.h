// The fields of the PCI Express capability that carry a link's state, in the layout every port
// shares wherever its capability sits (a graphics-port root port, a hub root port, the agent's
// DMI block): what a device reads out of the firmware's writes, and what it answers on a read.
// Offsets stay in each device's own header; only the bit layout within these registers is common.
#pragma once
#include <cstdint>

#include "sim/hw/link/pcie_link.h"

namespace sim::hw::link::fields {

// Link Capabilities and Link Control 2.
inline constexpr std::uint32_t kSpeedMask = 0x000F;          // bits 3:0: max speed / target speed
inline constexpr std::uint32_t kWidthMask = 0x03F0, kWidthShift = 4;  // bits 9:4: max width
// Link Control.
inline constexpr std::uint16_t kLinkDisable = 1u << 4, kRetrainLink = 1u << 5;
// Link Status: bits 3:0 current speed, 9:4 negotiated width, then these.
inline constexpr std::uint16_t kLinkTraining = 1u << 11, kDataLinkActive = 1u << 13;
// Link Status 2: Equalization Complete, then phases 1 to 3 successful in bits 2 to 4.
inline constexpr std::uint16_t kEqualizationComplete = 1u << 1;
inline constexpr unsigned kEqualizationPhaseShift = 2;
// Link Control 3.
inline constexpr std::uint32_t kPerformEqualization = 1u << 0;
// Slot Status.
inline constexpr std::uint16_t kPresenceDetect = 1u << 6;

inline std::uint16_t LinkStatus(const PcieLinkStatus& s) {
  std::uint16_t v = std::uint16_t((s.speed & kSpeedMask) | ((s.width << kWidthShift) & kWidthMask));
  if (s.Training()) v |= kLinkTraining;
  if (s.dataLinkActive) v |= kDataLinkActive;
  return v;
}

inline std::uint16_t LinkStatus2(const PcieLinkStatus& s) {
  std::uint16_t v = std::uint16_t((s.equalizationPhases & 7u) << kEqualizationPhaseShift);
  if (s.equalizationComplete) v |= kEqualizationComplete;
  return v;
}

inline std::uint16_t SlotPresence(const PcieLinkStatus& s) { return s.partnerPresent ? kPresenceDetect : 0; }

// A write of the firmware's, handed to the link. Link Capabilities is writable in some ports
// (the graphics port's speed and width limits).
inline void ApplyLinkCapabilities(PcieLink& link, std::uint32_t linkCapabilities) {
  link.SetMaxSpeed(linkCapabilities & kSpeedMask);
  link.SetMaxWidth((linkCapabilities & kWidthMask) >> kWidthShift);
}
inline void ApplyLinkControl2(PcieLink& link, std::uint32_t linkControl2) { link.SetTargetSpeed(linkControl2 & kSpeedMask); }
// Link Disable is a level; Retrain Link a request (the bit reads 0 afterwards, which the device's
// register keeps). A retrain in the same write as Link Disable does nothing, as in hardware; one
// in the same write that clears it retrains the link just enabled. `performEqualization` is Link
// Control 3 bit 0 as it stands.
inline void ApplyLinkControl(PcieLink& link, std::uint16_t linkControl, bool performEqualization) {
  link.SetLinkDisable(linkControl & kLinkDisable);
  if (linkControl & kRetrainLink) link.RequestRetrain(performEqualization);
}

}  // namespace sim::hw::link::fields
