// Decoding of I/O and memory space. Each mapping puts a device on a range that may move or switch
// off as registers change (a base-address register, a decode enable): the range is asked for at
// every access, so the map never goes stale. The first mapping, in registration order, that holds
// the whole access claims it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/hw/device.h"

namespace sim::hw {

struct Range {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  bool enabled = false;
  bool Holds(std::uint64_t addr, unsigned width) const {
    return enabled && addr >= base && addr + width <= base + size;
  }
};

struct Mapping {
  RangeDevice* device;
  std::function<Range()> range;
  // Restricts the mapping to some access widths (bit N set: width N bytes); 0 = any.
  unsigned widths = 0;
};

class AddressMap {
 public:
  void Add(RangeDevice* device, std::function<Range()> range, unsigned widths = 0) {
    maps_.push_back({device, std::move(range), widths});
  }
  // A mapping that takes precedence over everything added before it: a register window inside a
  // larger block, for instance.
  void AddFront(RangeDevice* device, std::function<Range()> range, unsigned widths = 0) {
    maps_.insert(maps_.begin(), {device, std::move(range), widths});
  }
  void AddFixed(RangeDevice* device, std::uint64_t base, std::uint64_t size, unsigned widths = 0) {
    Add(device, [base, size] { return Range{base, size, true}; }, widths);
  }

  struct Hit {
    RangeDevice* device = nullptr;
    std::uint32_t offset = 0;
  };
  Hit Decode(std::uint64_t addr, unsigned width) const;

  const std::vector<Mapping>& Mappings() const { return maps_; }

 private:
  std::vector<Mapping> maps_;
};

}  // namespace sim::hw
