#include "sim/hw/address_map.h"

namespace sim::hw {

AddressMap::Hit AddressMap::Decode(std::uint64_t addr, unsigned width) const {
  for (const auto& m : maps_) {
    if (m.widths != 0 && !(m.widths & (1u << width))) continue;
    const Range r = m.range();
    if (r.Holds(addr, width)) return {m.device, std::uint32_t(addr - r.base)};
  }
  return {};
}

}  // namespace sim::hw
