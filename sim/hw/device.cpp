#include "sim/hw/device.h"

namespace sim::hw {

AccessStatus RegisterBlockDevice::Read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
  if (!regs_.Contains(offset, width)) return AccessStatus::Unclaimed;
  value = regs_.Get(offset, width);
  OnRead(offset, width, value);
  return AccessStatus::Ok;
}

AccessStatus RegisterBlockDevice::Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
  if (!regs_.Contains(offset, width)) return AccessStatus::Unclaimed;
  const std::uint32_t before = regs_.Get(offset, width);
  regs_.BusWrite(offset, width, value);
  OnWrite(offset, width, value, before);
  return AccessStatus::Ok;
}

std::uint32_t RegisterBlockDevice::Peek(std::uint32_t offset, unsigned width) const {
  if (!regs_.Contains(offset, width)) return std::uint32_t(WidthMask(width));
  return PeekValue(offset, width);
}

bool RegisterBlockDevice::Poke(std::uint32_t offset, unsigned width, std::uint32_t value) {
  if (!regs_.Contains(offset, width)) return false;
  regs_.SetResetValue(offset, width, value);
  return true;
}

}  // namespace sim::hw
