// The graphics port as a boot left it: per root port whether the layout has it and whether the
// device enables hide it, its slot, and its link (state, speed, width, training, equalization);
// the lane bundles powered down; per lane the presets of the Lane Equalization Control registers
// and the coefficients the lane command register forced. Read without side effects from the
// port group's registers (a hidden port still has them) and its links.
#include <string>

#include "sim/hw/devices/graphics_port.h"
#include "sim/hw/location.h"
#include "sim/report/hardware_state.h"

namespace sim::report {
namespace {

namespace gp = hw::graphicsport;
using Json = nlohmann::ordered_json;

std::string Speed(unsigned code) {
  switch (code) {
    case 1: return "2.5 GT/s";
    case 2: return "5 GT/s";
    case 3: return "8 GT/s";
  }
  return "code " + std::to_string(code);
}

std::string PortName(unsigned f) { return "0:1." + std::to_string(f); }

std::string LaneRange(const gp::PortLanes& lanes) {
  return std::to_string(lanes.first) + "-" + std::to_string(lanes.first + lanes.count - 1);
}

Json PortState(const hw::Machine& m, const hw::GraphicsPortGroup& g, unsigned f) {
  Json p = Json::object();
  p["port"] = PortName(f);
  const gp::PortLanes lanes = g.Lanes(f);
  p["exists"] = lanes.Exists();
  if (!lanes.Exists()) return p;
  const auto vendor = m.Peek(hw::Location::Cfg(0, gp::kDevice, f, 0, 2));
  p["hidden"] = !vendor || *vendor == 0xFFFF;
  p["lanes"] = LaneRange(lanes);
  const hw::link::PcieLink& link = g.Link(f);
  const hw::link::PcieLinkStatus& s = link.Status();
  p["slot"] = !s.partnerPresent ? "empty" : link.PartnerInReset() ? "card held in reset" : "card";
  p["link"] = hw::link::PcieLinkStateName(s.state);
  p["speed"] = s.width ? Speed(s.speed) : "none";
  p["width"] = s.width;
  p["training"] = s.Training();
  p["equalization_complete"] = s.equalizationComplete;
  const std::uint32_t capabilities = g.PortConfig(f).Peek(gp::kLinkCapabilities, 4);
  p["max_speed"] = Speed(capabilities & 0xF);
  p["max_width"] = (capabilities >> 4) & 0x3F;
  p["target_speed"] = Speed(g.PortConfig(f).Peek(gp::kLinkControl2, 2) & 0xF);
  return p;
}

// One lane of a port: its 16 bits of the port's Lane Equalization Control (lanes 2k and 2k + 1 in
// the dword at + 0xDA0 + 4k) and what the lane command register forced on it.
Json LaneState(const hw::GraphicsPortGroup& g, unsigned f, unsigned laneOfPort) {
  const unsigned lane = g.Lanes(f).first + laneOfPort;
  const std::uint32_t pair = g.PortConfig(f).Peek(gp::kLaneEqualization + 4 * (laneOfPort / 2), 4);
  const std::uint32_t v = (laneOfPort & 1) ? pair >> 16 : pair & 0xFFFF;
  // Listed in lane order, lanes[i] being lane i: every layout gives all sixteen lanes to its ports.
  Json l = Json::object();
  l["port"] = PortName(f);
  l["root_port_preset"] = v & 0xF;
  l["root_port_hint"] = (v >> 4) & 0x7;
  l["device_preset"] = (v >> 8) & 0xF;
  l["device_hint"] = (v >> 12) & 0x7;
  if (g.LaneForced(lane)) {
    const auto c = g.ForcedCoefficients(lane);
    l["forced"] = "pre " + std::to_string(c.pre) + ", main " + std::to_string(c.main) + ", post " + std::to_string(c.post);
  } else {
    l["forced"] = "none";
  }
  return l;
}

void ReportGraphicsPort(const hw::Machine& m, Json& out) {
  const auto* port0 = dynamic_cast<const hw::GraphicsRootPort*>(m.Pci().Root(gp::kDevice, 0));
  if (!port0 || !port0->Group()) return;
  const hw::GraphicsPortGroup& g = *port0->Group();
  out = Json::object();
  out["layout"] = gp::LayoutName(g.LaneLayout());
  out["lanes_reversed"] = g.LanesReversed();
  auto ports = Json::array();
  for (unsigned f = 0; f < gp::kPorts; ++f) ports.push_back(PortState(m, g, f));
  out["ports"] = ports;
  auto bundles = Json::array();
  for (unsigned b = 0; b < gp::kBundles; ++b)
    if (g.BundlesPoweredDown() & (1u << b)) bundles.push_back(b);
  out["bundles_powered_down"] = bundles;
  // Also as a mask, which the readable report shows even when no bundle is down.
  out["bundles_powered_down_mask"] = hw::Hex(g.BundlesPoweredDown(), 1);
  auto lanes = Json::array();
  for (unsigned f = 0; f < gp::kPorts; ++f)
    for (unsigned i = 0; i < g.Lanes(f).count; ++i) lanes.push_back(LaneState(g, f, i));
  out["lanes"] = lanes;
}

const HardwareReporterRegistry::Add kGraphicsPort{{20, "graphics_port", ReportGraphicsPort}};

}  // namespace
}  // namespace sim::report
