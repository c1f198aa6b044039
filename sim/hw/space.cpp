/*
 * Maps the address spaces and access outcomes to short lowercase names, and an unlisted value to
 * "?".
 */
#include "sim/hw/space.h"

namespace sim::hw {

std::string_view SpaceName(Space s) {
  switch (s) {
    case Space::Io: return "io";
    case Space::Mem: return "mem";
    case Space::Cfg: return "cfg";
    case Space::Msr: return "msr";
    case Space::Cmos: return "cmos";
    case Space::Sideband: return "sb";
    case Space::Mailbox: return "mbx";
  }
  // Reached only by a value outside the enumerators; with no default label, compilers can warn
  // about an unhandled one.
  return "?";
}

std::string_view StatusName(AccessStatus s) {
  switch (s) {
    case AccessStatus::Ok: return "ok";
    case AccessStatus::Unclaimed: return "unclaimed";
    case AccessStatus::DeviceError: return "device-error";
  }
  return "?";
}

}  // namespace sim::hw
