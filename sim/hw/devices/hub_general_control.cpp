/*
 * Places the general control register in the root-complex block and hands it the signal it drives.
 */
#include "sim/hw/devices/hub_general_control.h"

namespace sim::hw {

HubGeneralControl& AddHubGeneralControl(Machine& m, const LpcBridge& lpc) {
  auto& gc = m.Own<HubGeneralControl>(m.Signals()[signals::kRtcIndexReadable]);
  m.AttachAt(m.Mem(), decoder::kRcba, gc, gcs::kOffset, 4, kPriorityRegisterWindow);
  return gc;
}

}  // namespace sim::hw
