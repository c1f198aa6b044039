/*
 * Turns an end reason into fixed lower-case text; a value outside the enumeration falls through to
 * "?".
 */
#include "sim/hw/boot_end.h"

namespace sim::hw {

const char* EndReasonName(EndReason r) {
  switch (r) {
    case EndReason::Completed: return "completed";
    case EndReason::Reset: return "reset";
    case EndReason::Halted: return "halted";
    case EndReason::Hang: return "hang";
    case EndReason::Fault: return "fault";
  }
  return "?";
}

}  // namespace sim::hw
