// Values the graphics-port code derives once from the hardware at the start of the port step and
// that every part of it uses: the lane layout strap, the 8 GT/s fuse and the stepping groups. Each
// is a function of the register value or identification already read, so the port step reads
// the hardware once and the rules stay testable on their own.
#pragma once
#include "firmware/include/pi_base.h"

namespace agent_init {

// Bits 17:16 of 0:1.0 + 0x504.
enum class LaneLayout : UINT8 {
  X8X4X4 = 0,  // 0:1.0 x8, 0:1.1 x4, 0:1.2 x4
  Other1 = 1,  // not a layout of its own; each user states how it treats it
  X8X8 = 2,    // 0:1.0 and 0:1.1, x8 each
  X16 = 3,     // 0:1.0 alone
};
inline constexpr UINT32 kPegLayoutStrapRegister = 0x504;
inline constexpr UINT32 kPegLayoutStrapShift = 16;

constexpr LaneLayout LaneLayoutFromStrap(UINT32 strap504) {
  return static_cast<LaneLayout>(strap504 >> kPegLayoutStrapShift & 0x3);
}

// Bit 20 of 0:0.0 + 0xE8 set: the processor has no 8 GT/s capability.
inline constexpr UINT32 kHostBridgeCapabilityRegister = 0xE8;
inline constexpr UINT32 kNoGen3Fuse = 1u << 20;
constexpr bool Gen3CapableFromFuse(UINT32 capabilityE8) { return (capabilityE8 & kNoGen3Fuse) == 0; }

// The two stepping groups, over ProcessorClass and ProcessorStepping. The third class belongs to
// neither group.
bool EarlyStepping(UINT32 processorClass, UINT32 stepping);
bool LateStepping(UINT32 processorClass, UINT32 stepping);

}  // namespace agent_init
