// The hub's general control register at Rcba + 0x3410. Bit 4 is the alternate access mode that
// makes the RTC index port 0x70 read back the last index written (with its NMI-disable bit 7);
// without it a read of port 0x70 floats high. Bit 2 routes port-0x80 cycles to PCI. Plain storage
// otherwise.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace gcs {
inline constexpr std::uint32_t kOffset = 0x3410;  // from Rcba
inline constexpr std::uint32_t kAlternateAccess = 1u << 4;
}  // namespace gcs

class HubGeneralControl : public RegisterBlockDevice {
 public:
  HubGeneralControl() : RegisterBlockDevice("hub-general-control", 4) { Regs().Define({0, 4, 0, 0, 0, "GCS"}); }
  bool AlternateAccess() const { return (Regs().Get(0, 4) & gcs::kAlternateAccess) != 0; }
};

HubGeneralControl& AddHubGeneralControl(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
