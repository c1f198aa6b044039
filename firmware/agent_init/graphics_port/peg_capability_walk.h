// The walk of a function's capability list, over whatever reads the function's configuration
// bytes, so that the walk's rules hold for every way of reaching the function and can be tried
// on malformed lists.
#pragma once
#include "firmware/include/pi_base.h"

namespace agent_init {

inline constexpr UINT8 kCapabilityPointerRegister = 0x34;
inline constexpr UINT8 kPciExpressCapabilityId = 0x10;
// Capabilities live in the device-specific part of the 256-byte header, 0x40..0xFF, each at
// least 4 bytes: no well-formed list has more than 48 entries. A list still going after that
// loops.
inline constexpr UINT8 kFirstCapabilityOffset = 0x40;
inline constexpr UINT32 kMaxCapabilities = 48;

enum class CapabilityWalkEnd : UINT8 {
  Found,      // Offset is the capability
  EndOfList,  // the list ended without it
  NoList,     // the capability pointer reads 0xFF: nothing answers there
  Malformed,  // a pointer into the header, or more than kMaxCapabilities entries
};

struct CapabilityWalk {
  UINT8 Offset;  // 0 unless Found
  CapabilityWalkEnd End;
};

// readByte(offset) returns the configuration byte at `offset` of the function.
template <class ReadByte>
CapabilityWalk WalkCapabilities(ReadByte&& readByte, UINT8 id) {
  UINT8 p = readByte(UINT32(kCapabilityPointerRegister));
  if (p == 0xFF) return {0, CapabilityWalkEnd::NoList};
  for (UINT32 visited = 0; p != 0; ++visited) {
    p &= 0xFC;
    if (p < kFirstCapabilityOffset || visited == kMaxCapabilities) return {0, CapabilityWalkEnd::Malformed};
    if (readByte(UINT32(p)) == id) return {p, CapabilityWalkEnd::Found};
    p = readByte(UINT32(p) + 1);
  }
  return {0, CapabilityWalkEnd::EndOfList};
}

// The offset of capability `id`, or 0 when the function has none (or its list is malformed).
template <class ReadByte>
UINT8 FindCapability(ReadByte&& readByte, UINT8 id) {
  return WalkCapabilities(readByte, id).Offset;
}

}  // namespace agent_init
