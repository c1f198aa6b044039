// The hub's strap data word in the root-complex block (Rcba + 0x38F0 .. + 0x38FB): lock
// (+ 0x38F0 bit 0), valid (+ 0x38F4 bit 0) and the 16-bit word (+ 0x38F8). Once locked, the lock
// stays set and the word and its valid bit no longer change, until a platform reset.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace strapdata {
inline constexpr std::uint32_t kBlockOffset = 0x38F0, kBlockSize = 0x0C;  // from Rcba
inline constexpr std::uint32_t kLock = 0x0, kValid = 0x4, kData = 0x8;
}  // namespace strapdata

class HubStrapData : public RegisterBlockDevice {
 public:
  HubStrapData(std::uint16_t word, bool valid, bool locked);
  bool Locked() const { return (Regs().Get(strapdata::kLock, 1) & 1) != 0; }
};

struct HubStrapSettings {
  std::uint16_t value = 0;
  bool valid = false, locked = false;
};
// Board section "hub.strap_data": value, valid, locked (the state at power-on).
HubStrapData& AddHubStrapData(Machine& m, const HubStrapSettings& settings);

}  // namespace sim::hw
