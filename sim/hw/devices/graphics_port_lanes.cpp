// What the graphics-port group shares over its sixteen lanes: the lane command register of 0:1.0
// and the bundle power-down bits.
#include "sim/hw/devices/graphics_port.h"

namespace sim::hw {

using namespace graphicsport;

void GraphicsPortGroup::LaneCommand(std::uint32_t command) {
  // A read command only changes what the register reads back (its computed read); a write of 0
  // ends a command. Only a coefficient write reaches the far end's transmitter.
  if ((command & kCommandMask) != kWriteCoefficients) return;
  const unsigned lane = (command & kLaneFieldMask) >> kLaneShift;
  link::TransmitterCoefficients c;
  c.pre = std::uint8_t((command >> kPreShift) & kCoefficientMask);
  c.main = std::uint8_t((command >> kMainShift) & kCoefficientMask);
  c.post = std::uint8_t((command >> kPostShift) & kCoefficientMask);
  forced_[lane] = c;
}

link::TransmitterCoefficients GraphicsPortGroup::ForcedCoefficients(unsigned lane) const {
  return lane < kLanes && forced_[lane] ? *forced_[lane] : link::TransmitterCoefficients{};
}

bool GraphicsPortGroup::LaneForced(unsigned lane) const { return lane < kLanes && forced_[lane].has_value(); }

unsigned GraphicsPortGroup::FullSwing(unsigned lane) const {
  if (channel_ && lane < kLanes) return channel_->FullSwing(lane);
  return settings_.fullSwing;
}

std::uint8_t GraphicsPortGroup::BundlesPoweredDown() const {
  std::uint8_t down = 0;
  for (unsigned b = 0; b < kBundles; ++b)
    if (PortConfig(0).Get(BundleRegister(kBundlePowerDown, b), 4) & kBundlePoweredDown) down |= std::uint8_t(1u << b);
  return down;
}

}  // namespace sim::hw
