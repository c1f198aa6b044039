/*
 * Forwards accesses to the register file; Poke sets a reset value instead of going through Write.
 */
#include "sim/hw/device.h"

namespace sim::hw {

AccessStatus RegisterBlockDevice::Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
  return regs_.Write(offset, width, value);
}

std::uint32_t RegisterBlockDevice::Peek(std::uint32_t offset, unsigned width) const { return regs_.Peek(offset, width); }

bool RegisterBlockDevice::Poke(std::uint32_t offset, unsigned width, std::uint32_t value) {
  // An access outside the file is refused before anything is stored.
  if (!regs_.Contains(offset, width)) return false;
  regs_.SetResetValue(offset, width, value);
  return true;
}

}  // namespace sim::hw
