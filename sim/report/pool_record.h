// Whether a record a pointer leads to lies wholly inside one PEI pool allocation: the reports
// follow a record's pointers only that far, so a wild pointer is named instead of read.
#pragma once
#include <cstdint>

#include "sim/foundation/foundation.h"

namespace sim::report {

inline bool InPoolRange(const foundation::Foundation& f, const void* p, std::uint32_t size) {
  const auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
  if (p == nullptr) return false;
  for (const auto& alloc : f.PoolAllocations())
    if (a >= alloc.address && std::uint64_t(a) + size <= std::uint64_t(alloc.address) + alloc.size) return true;
  return false;
}

}  // namespace sim::report
