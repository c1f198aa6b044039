// The graphics-port lanes as a boot left them, judged against the lane model's known answer
// (sim/report/lane_margins.h).
#include "sim/report/hardware_state.h"
#include "sim/report/lane_margins.h"

namespace sim::report {
namespace {

void ReportLanes(const hw::Machine& m, nlohmann::ordered_json& out) {
  if (const auto margins = ReadLaneMargins(m)) out = LaneMarginsJson(*margins);
}

const HardwareReporterRegistry::Add kGraphicsLanes{{20, "graphics_lanes", ReportLanes}};

}  // namespace
}  // namespace sim::report
