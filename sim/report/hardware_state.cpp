/*
 * Builds the hardware report by running the registered reporters in turn and keeping the parts
 * they filled in.
 */
#include "sim/report/hardware_state.h"

namespace sim::report {

nlohmann::ordered_json ReportHardware(const hw::Machine& m) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& r : HardwareReporterRegistry::Entries()) {
    // Starts null for each reporter, which is how one with nothing to say ends up without a key.
    nlohmann::ordered_json part;
    r.report(m, part);
    if (!part.is_null()) out[r.name] = std::move(part);
  }
  return out;
}

}  // namespace sim::report
