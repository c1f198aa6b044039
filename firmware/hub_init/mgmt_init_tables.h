// The management controller's init tables, one per class group. The hub module never interprets
// their rows: it compares the identifier with the one the controller reports and, when they
// differ, copies the whole table into MgmtInitTableHob for a later phase.
#pragma once
#include <cstdint>

#include "firmware/hub_init/hub_identification.h"

namespace hub_init {

// Image layout: 32-bit identifier (little-endian), 8-bit row count n, n rows of 7 bytes.
inline constexpr std::uint32_t kMgmtInitRowBytes = 7;
inline constexpr std::uint32_t kMgmtInitHeaderBytes = 5;

struct MgmtInitTableRef {
  const std::uint8_t* Bytes;  // null when the class group has no table
  std::uint32_t Size;
  std::uint32_t Identifier;
};

// The table of a class group; {nullptr, 0, 0} for ClassGroup::None.
MgmtInitTableRef MgmtInitTableFor(ClassGroup group);

}  // namespace hub_init
