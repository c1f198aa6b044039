// The final state of hardware the reports explain beyond register values (a link's agreed speed,
// which channels negotiated), read from the machine at the end of a boot without side effects.
// Each reporter registers itself from its own file; `name` is its key under "hardware".
#pragma once
#include <functional>

#include <nlohmann/json.hpp>

#include "sim/hw/machine.h"
#include "sim/support/registry.h"

namespace sim::report {

struct HardwareReporter {
  int order;
  const char* name;
  // Fills `out` from the machine (Peek only); leaves it null when there is nothing to say.
  std::function<void(const hw::Machine&, nlohmann::ordered_json& out)> report;
};
using HardwareReporterRegistry = Registry<HardwareReporter>;

nlohmann::ordered_json ReportHardware(const hw::Machine& m);

}  // namespace sim::report
