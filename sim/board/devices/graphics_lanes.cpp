// The lane side of the graphics port: the board's lane model ("graphics_port"/"lanes") on the
// lane registers of 0:1.0 and the links of the root ports, feeding the error counters of 0:7.0.
// Built after the root ports and the counters, whose parts it joins; neither knows the other.
#include "sim/board/lane_model_settings.h"
#include "sim/board/machine_build.h"
#include "sim/hw/devices/error_counters.h"
#include "sim/hw/devices/graphics_lanes.h"
#include "sim/hw/devices/graphics_port.h"

namespace sim::board {
namespace {

namespace gp = hw::graphicsport;

// What the device in the slot transmits with on a lane: the cursors the lane command register
// forced on it, or, before anything was forced, the preset its port's Lane Equalization Control
// asks of it (+ 0xDA0 + 4 × (lane in the port / 2): bits 11:8 of an even lane, 27:24 of an odd).
hw::link::TransmitterCoefficients Transmitted(const hw::GraphicsPortGroup& group, const hw::GraphicsLanes& lanes,
                                              unsigned lane) {
  if (group.LaneForced(lane)) return group.ForcedCoefficients(lane);
  unsigned preset = 0;
  for (unsigned f = 0; f < gp::kPorts; ++f) {
    const gp::PortLanes span = group.Lanes(f);
    if (lane < span.first || lane >= span.first + span.count) continue;
    const unsigned inPort = lane - span.first;
    preset = (group.PortConfig(f).Get(gp::kLaneEqualization + 4 * (inPort / 2), 4) >> (inPort % 2 ? 24 : 8)) & 0xF;
  }
  return hw::link::PresetCoefficients(preset, lanes.Channel().FullSwing(lane));
}

const DeviceRegistry::Add kGraphicsLanes{{16, "graphics-lanes", [](MachineBuild& b) {
  auto& group = b.Part<hw::GraphicsPortGroup>("graphics-ports");
  const BoardNode n = b.root.Child("graphics_port").Child("lanes");
  // Before the lane model answers full-swing reads, the group answers with the board's value.
  auto& lanes = b.machine.Own<hw::GraphicsLanes>(ParseLaneModel(n, group.FullSwing(0)));
  auto& counters = b.Part<hw::ErrorCounters>("error-counters");
  hw::GraphicsLanesWiring w;
  w.portLanes = [&group](unsigned f) {
    const gp::PortLanes span = group.Lanes(f);
    return hw::PortLaneSpan{span.first, span.count};
  };
  w.transmitted = [&group, &lanes](unsigned lane) { return Transmitted(group, lanes, lane); };
  w.forced = [&group](unsigned lane) { return group.LaneForced(lane); };
  w.linkStatus = [&group](unsigned f) -> const hw::link::PcieLinkStatus* {
    return f < gp::kPorts && group.PortExists(f) ? &group.Link(f).Status() : nullptr;
  };
  // An offset that loses the link: it goes down at once and trains afresh (a running link whose
  // Link Disable is clear: the register's level is restored with it); while the offset stays, the
  // veto below keeps the new link under 8 GT/s. The loss shows at once in the link status, so the
  // firmware sees the change before it restores the link and can take the offset away first.
  w.offsetDropsLink = [&group](unsigned f) {
    group.Link(f).SetLinkDisable(true);
    group.Link(f).SetLinkDisable(false);
  };
  lanes.Attach(group.PortConfig(0), std::move(w));
  group.SetLaneChannel(&lanes.Channel());
  for (unsigned f = 0; f < gp::kPorts; ++f) {
    group.Link(f).SetGen3Blocked([&lanes, f] { return lanes.Gen3Blocked(f); });
    // A link that changes changes what its port's block counts.
    group.Link(f).Observe([&counters](const hw::link::PcieLinkStatus&) { counters.LanesChanged(); });
  }
  counters.SetSource({[&lanes](unsigned port) { return lanes.CountedLanes(port); }, &lanes.Errors()});
  lanes.OnLanesChanged([&counters] { counters.LanesChanged(); });
  b.Publish("graphics-lanes", lanes);
}}};

}  // namespace
}  // namespace sim::board
