#include "sim/hw/devices/hub_general_control.h"

namespace sim::hw {

HubGeneralControl& AddHubGeneralControl(Machine& m, const LpcBridge& lpc) {
  auto& gc = m.Own<HubGeneralControl>();
  m.Mem().Add(&gc, [&lpc] {
    const Range rcba = lpc.RcbaRange();
    return Range{rcba.base + gcs::kOffset, 4, rcba.enabled};
  });
  return gc;
}

}  // namespace sim::hw
