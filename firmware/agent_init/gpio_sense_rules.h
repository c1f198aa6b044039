// The graphics GPIO sense as values: how a descriptor is packed into the agent data block, where
// the level of a GPIO lives in the hub's GPIO I/O block (two layouts, by processor class), and
// whether a level reading means active. The port read itself is the sense step's.
#pragma once
#include "firmware/include/agent_policy.h"

namespace agent_init {

// Number in bits 6:0 (a number above 127 keeps only those bits, so it cannot turn into the
// polarity bit), ActiveHigh bit 0 in bit 7.
UINT8 PackGpioDescriptor(const AgentGpioDescriptor& d);

struct GpioLevelBit {
  UINT16 PortOffset;  // from GpioBase, a 32-bit port
  UINT8 Bit;
};
// The level bit of GPIO `packed` AND 0x7F. Descriptors allow numbers up to 127 while the third
// level port holds GPIO 64..95 only: numbers 96..127 give a Bit of 32 or more, which has no level.
GpioLevelBit GpioLevelLocation(UINT32 processorClass, UINT8 packed);
// 1 when the level bit of the 32-bit port reading is at the descriptor's active level. A Bit of 32
// or more reads as low (shifting a 32-bit value that far has no meaning).
UINT8 GpioActiveFromLevel(UINT32 portValue, UINT8 bit, UINT8 packed);

}  // namespace agent_init
