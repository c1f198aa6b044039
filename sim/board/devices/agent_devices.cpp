// The processor side: the configuration mechanisms, the legacy ports and the host bridge.
#include "sim/board/machine_build.h"
#include "sim/hw/devices/config_ports.h"
#include "sim/hw/devices/config_window.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/devices/legacy_ports.h"

namespace sim::board {
namespace {
const DeviceRegistry::Add kConfigPorts{{10, "config-ports", [](MachineBuild& b) { hw::AddConfigPorts(b.machine); }}};
const DeviceRegistry::Add kLegacyPorts{{11, "legacy-ports", [](MachineBuild& b) { hw::AddLegacyPorts(b.machine); }}};
const DeviceRegistry::Add kHostBridge{{12, "host-bridge", [](MachineBuild& b) {
                                         b.Publish("host-bridge", hw::AddHostBridge(b.machine, b.root.Child("host_bridge")));
                                       }}};
const DeviceRegistry::Add kConfigWindow{{13, "config-window", [](MachineBuild& b) { hw::AddConfigWindow(b.machine); }}};
}  // namespace
}  // namespace sim::board
