// The system agent's integrated graphics device 0:2.0, behind the host bridge's device enables
// (the graphics-port root ports are built in graphics_ports.cpp).
#include "sim/board/machine_build.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/devices/integrated_graphics.h"

namespace sim::board {
namespace {
const DeviceRegistry::Add kIntegratedGraphics{{14, "integrated-graphics", [](MachineBuild& b) {
  const BoardNode n = b.root.Child("integrated_graphics");
  hw::IntegratedGraphicsSettings s;
  s.present = n.Bool("present", true);
  s.deviceId = n.Num<std::uint16_t>("device_id", 0x0C02);
  s.subsystemId = n.Num<std::uint16_t>("subsystem_id", 0x0000);
  s.apertureCode = std::uint8_t(n.Number("aperture_code", 1, 3));
  s.busyNs = n.Number("busy_us", 50, 100'000'000) * 1000;
  s.busyStuck = n.Bool("busy_stuck", false);
  s.agentBusyNs = n.Number("agent_busy_us", 10, 100'000'000) * 1000;
  s.agentBusyStuck = n.Bool("agent_busy_stuck", false);
  hw::AddIntegratedGraphics(b.machine, b.Part<hw::HostBridge>("host-bridge"), s);
}}};
}  // namespace
}  // namespace sim::board
