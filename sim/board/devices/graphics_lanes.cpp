// The lane side of the graphics port: the board's lane model ("graphics_port"/"lanes") on the
// lane registers of 0:1.0, feeding the error counters of 0:7.0. Built after the root ports and
// the counters, whose parts it joins.
#include "sim/board/lane_model_settings.h"
#include "sim/board/machine_build.h"
#include "sim/hw/devices/error_counters.h"
#include "sim/hw/devices/graphics_lanes.h"
#include "sim/hw/devices/graphics_port.h"
#include "sim/hw/link/margin_offsets.h"

namespace sim::board {
namespace {

namespace mr = hw::link::marginreg;
using hw::graphicslanes::kBundles;

// The registers the lanes hook, where the root ports' model has not declared them yet (it keeps
// its configuration space as plain storage): plain 32-bit registers, so hooks can sit on them.
void DeclareLaneRegisters(hw::RegisterFile& cfg) {
  auto declare = [&cfg](std::uint32_t offset, const char* name) {
    if (!cfg.Find(offset)) cfg.Define({offset, 4, 0, 0, 0, name});
  };
  for (unsigned lane = 0; lane < hw::link::kLaneCount; ++lane) declare(mr::Lane(lane), "LANE_CTL");
  for (unsigned b = 0; b < kBundles; ++b) {
    declare(mr::BundleA(b), "BUNDLE_900");
    declare(mr::BundleB(b), "BUNDLE_90C");
    declare(hw::graphicslanes::ParameterPort(b), "BUNDLE_914");
  }
}

// Bits 17:16 of 0:1.0 + 0x504: 3 one x16 port, 2 two x8, 0 one x8 and two x4 (1 is taken as x16).
hw::PortLaneSpan LayoutLanes(const hw::RegisterFile& port0, unsigned port) {
  const unsigned layout = (port0.Get(0x504, 4) >> 16) & 3;
  switch (layout) {
    case 2: return port < 2 ? hw::PortLaneSpan{8 * port, 8} : hw::PortLaneSpan{};
    case 0: return port == 0 ? hw::PortLaneSpan{0, 8} : port == 1 ? hw::PortLaneSpan{8, 4} : port == 2 ? hw::PortLaneSpan{12, 4} : hw::PortLaneSpan{};
    default: return port == 0 ? hw::PortLaneSpan{0, 16} : hw::PortLaneSpan{};
  }
}

const DeviceRegistry::Add kGraphicsLanes{{16, "graphics-lanes", [](MachineBuild& b) {
  const BoardNode n = b.root.Child("graphics_port").Child("lanes");
  auto& lanes = b.machine.Own<hw::GraphicsLanes>(ParseLaneModel(n));
  hw::PciFunction* port0 = b.machine.Pci().Root(hw::graphicsport::kDevice, 0);
  if (!port0) return;
  hw::RegisterFile& cfg = port0->Config();
  DeclareLaneRegisters(cfg);
  hw::GraphicsLanesWiring w;
  w.portLanes = [&cfg](unsigned port) { return LayoutLanes(cfg, port); };
  // Until the root ports force coefficients themselves, the device transmits with the preset
  // its port's Lane Equalization Control asks of it (+ 0xDA0 + 4 × (lane in the port / 2): bits
  // 11:8 of an even lane, 27:24 of an odd one).
  hw::Machine& m = b.machine;
  w.transmitted = [&m, &cfg, &lanes](unsigned lane) {
    unsigned preset = 0;
    for (unsigned port = 0; port < hw::graphicsport::kPorts; ++port) {
      const hw::PortLaneSpan span = LayoutLanes(cfg, port);
      const hw::PciFunction* fn = m.Pci().Root(hw::graphicsport::kDevice, port);
      if (!fn || lane < span.first || lane >= span.first + span.count) continue;
      const unsigned inPort = lane - span.first;
      preset = (fn->Config().Get(0xDA0 + 4 * (inPort / 2), 4) >> (inPort % 2 ? 24 : 8)) & 0xF;
    }
    return hw::link::PresetCoefficients(preset, lanes.Channel().FullSwing(lane));
  };
  w.linkStatus = [](unsigned) -> const hw::link::PcieLinkStatus* { return nullptr; };
  lanes.Attach(cfg, std::move(w));
  auto& counters = b.Part<hw::ErrorCounters>("error-counters");
  counters.SetSource({[&lanes](unsigned port) { return lanes.CountedLanes(port); }, &lanes.Errors()});
  lanes.OnLanesChanged([&counters] { counters.LanesChanged(); });
  b.Publish("graphics-lanes", lanes);
}}};

}  // namespace
}  // namespace sim::board
