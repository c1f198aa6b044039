/*
 * Works out the width and speed a training settles at. PcieLink feeds the UsableLanes count into
 * NegotiatedWidth and treats a resulting width of 0 as a failed training.
 */
#include "sim/hw/link/pcie_link_negotiation.h"

#include <algorithm>

#include "sim/hw/link/pcie_link_settings.h"

namespace sim::hw::link {

unsigned UsableLanes(std::uint32_t poweredLanes) {
  // 0xFFF7 gives 3, as the gap at lane 3 ends the count.
  unsigned n = 0;
  while (n < 32 && (poweredLanes >> n) & 1u) ++n;
  return n;
}

std::uint32_t LinkLaneMask(std::uint32_t physicalLanes, unsigned laneCount, bool reversed) {
  laneCount = std::min(laneCount, 32u);
  std::uint32_t out = 0;
  for (unsigned i = 0; i < laneCount; ++i) {
    const unsigned physical = reversed ? laneCount - 1 - i : i;
    if ((physicalLanes >> physical) & 1u) out |= 1u << i;
  }
  return out;
}

unsigned NegotiatedWidth(unsigned nearMaxWidth, unsigned partnerMaxWidth, unsigned usableLanes) {
  const unsigned limit = std::min({nearMaxWidth, partnerMaxWidth, usableLanes});
  unsigned width = 0;
  // Relies on kLinkWidths ascending: a limit of 12 ends at 8.
  for (unsigned w : kLinkWidths)
    if (w <= limit) width = w;
  return width;
}

unsigned SpeedFromRegister(unsigned code) {
  if (code == 0) return kSpeed2_5GT;
  return std::min(code, kSpeed8GT);
}

unsigned NegotiatedSpeed(const SpeedLimits& l) {
  unsigned s = std::min({SpeedFromRegister(l.targetSpeed), SpeedFromRegister(l.nearMaxSpeed),
                         SpeedFromRegister(l.partnerMaxSpeed)});
  if (!l.gen3Allowed) s = std::min(s, kSpeed5GT);
  // 0 means no cap here, but SpeedFromRegister would turn it into 2.5 GT/s.
  if (l.speedCap != 0) s = std::min(s, SpeedFromRegister(l.speedCap));
  return s;
}

}  // namespace sim::hw::link
