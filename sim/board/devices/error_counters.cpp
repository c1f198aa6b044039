// The system agent's error-counter function 0:7.0, behind its host-bridge device enable. What it
// counts is wired by the graphics-port lanes (graphics_lanes.cpp), which are built after it.
#include "sim/board/machine_build.h"
#include "sim/hw/devices/error_counters.h"
#include "sim/hw/devices/host_bridge.h"

namespace sim::board {
namespace {
const DeviceRegistry::Add kErrorCounters{{15, "error-counters", [](MachineBuild& b) {
                                             const BoardNode n = b.root.Child("error_counters");
                                             hw::ErrorCounterSettings s;
                                             s.deviceId = n.Num<std::uint16_t>("device_id", s.deviceId);
                                             auto& counters = hw::AddErrorCounters(b.machine, b.Part<hw::HostBridge>("host-bridge"), s);
                                             b.Publish("error-counters", counters);
                                           }}};
}  // namespace
}  // namespace sim::board
