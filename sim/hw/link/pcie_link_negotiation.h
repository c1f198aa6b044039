// What two ends of a PCI Express link agree on when training ends: the widest standard width both
// ends and the powered lanes allow, and the fastest speed the target, both ends and the limits
// allow. Pure functions, so the link model and its tests share one rule.
#pragma once
#include <cstdint>

namespace sim::hw::link {

// Lanes a link can use: lane 0 and the lanes after it without a gap (a link always takes its
// lanes from lane 0 up). Bit i of `poweredLanes` is the link's lane i.
unsigned UsableLanes(std::uint32_t poweredLanes);

// Turns a mask of physical lanes into the link's lane order: with lane reversal, the link's lane
// 0 is the port's last physical lane. Lanes at or above `laneCount` are dropped.
std::uint32_t LinkLaneMask(std::uint32_t physicalLanes, unsigned laneCount, bool reversed);

// The largest standard width (x1, x2, x4, x8, x16) not above any of the three; 0 when one is 0.
unsigned NegotiatedWidth(unsigned nearMaxWidth, unsigned partnerMaxWidth, unsigned usableLanes);

// A speed register's value read as a speed the model knows: 0 (reserved) as 2.5 GT/s, the first
// speed every link supports; anything above 8 GT/s as 8 GT/s.
unsigned SpeedFromRegister(unsigned code);

struct SpeedLimits {
  unsigned targetSpeed;     // the near end's Link Control 2 target
  unsigned nearMaxSpeed;    // the near end's Link Capabilities
  unsigned partnerMaxSpeed; // the far end's Link Capabilities
  bool gen3Allowed;         // the processor's 8 GT/s fuse
  unsigned speedCap;        // a board fault's cap, 0 for none
};
// The fastest speed every limit allows (1 at the least: every link trains at 2.5 GT/s).
unsigned NegotiatedSpeed(const SpeedLimits& limits);

}  // namespace sim::hw::link
