/*
 * Creates the storage block and maps it wherever `lpc` currently reports its range.
 */
#include "sim/hw/devices/rcba_storage.h"

namespace sim::hw {

RcbaStorage& AddRcbaStorage(Machine& m, const LpcBridge& lpc) {
  auto& block = m.Own<RcbaStorage>();
  m.Mem().Add(&block, [&lpc] { return lpc.RcbaRange(); });
  return block;
}

}  // namespace sim::hw
