// The hub's lane-assignment straps in root port 0:28.0: StrapByte at + 0x410 (read-only) and the
// lane-select dword at + 0xFC, from the board. They decorate whatever models root port 0; a hub
// without root ports has no straps, and reads of them return all ones.
#pragma once
#include "sim/hw/machine.h"

namespace sim::hw {

namespace lanestraps {
inline constexpr std::uint32_t kLaneSelect = 0xFC, kStrapByte = 0x410;
}

// Board section "hub.lane_straps": strap_byte, lane_select. Call after root port 0 exists.
void AddLaneStraps(Machine& m, std::uint8_t strapByte, std::uint32_t laneSelect);

}  // namespace sim::hw
