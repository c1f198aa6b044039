// How a simulated boot ends other than by reaching the end of PEI. Thrown from inside the access
// that ended it (a reset write, a halt, the watchdog) and caught by the boot runner, so a platform
// reset or a wait that never returns never hangs the host.
#pragma once
#include <cstdint>
#include <string>

namespace sim::hw {

enum class EndReason { Completed, Reset, Halted, Hang, Fault };

struct BootEnded {
  EndReason reason;
  std::string detail;  // "cf9 0x0e full reset", "watchdog: 30000000 us", ...
  bool cold = false;   // for a reset: full reset / power cycle
};

const char* EndReasonName(EndReason r);

}  // namespace sim::hw
