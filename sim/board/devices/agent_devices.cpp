// The processor side: the configuration mechanisms, the legacy ports and the host bridge.
#include "sim/board/machine_build.h"
#include "sim/hw/devices/agent_blocks.h"
#include "sim/hw/devices/config_ports.h"
#include "sim/hw/devices/config_window.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/devices/legacy_ports.h"

namespace sim::board {
namespace {
// Reads no board settings, and neither do the legacy ports or the configuration window, so no key
// is marked as used for them.
const DeviceRegistry::Add kConfigPorts{{10, "config-ports", [](MachineBuild& b) { hw::AddConfigPorts(b.machine); }}};
const DeviceRegistry::Add kLegacyPorts{{11, "legacy-ports", [](MachineBuild& b) { hw::AddLegacyPorts(b.machine); }}};
// Publishes two parts that other builders fetch by name: "host-bridge" for the integrated graphics
// and the DMI link, "mchbar" for the auxiliary blocks. Both must be published before those
// builders run.
const DeviceRegistry::Add kHostBridge{{12, "host-bridge", [](MachineBuild& b) {
                                         const BoardNode n = b.root.Child("host_bridge");
                                         hw::HostBridgeSettings s;
                                         // Num takes its limit from the type, so a vendor_id of
                                         // 0x10000 is an error and is not cut down to 0.
                                         s.id.vendorId = n.Num<std::uint16_t>("vendor_id", 0x0C0D);
                                         s.id.deviceId = n.Num<std::uint16_t>("device_id", 0x0C00);
                                         s.id.revisionId = n.Num<std::uint8_t>("revision_id", 0x06);
                                         // The four base values accept any 64-bit number and are
                                         // passed on as written; alignment is not checked here.
                                         s.pciexbar = n.Number("pciexbar", 0xF8000005);
                                         s.mchbar = n.Number("mchbar", 0);
                                         s.dmibar = n.Number("dmibar", 0);
                                         s.epbar = n.Number("epbar", 0);
                                         s.deviceEnable = n.Num<std::uint16_t>("device_enable", hw::hostbridge::kDeviceEnableDefault);
                                         s.graphicsControl = n.Num<std::uint16_t>("graphics_control", 0);
                                         // The DMI link builder later reads kCapabilityA back from
                                         // the bridge's configuration to set its gen1OnlyFuse.
                                         s.capabilityA = n.Num<std::uint32_t>("capability_a", 0);
                                         s.capabilityB = n.Num<std::uint32_t>("capability_b", 0);
                                         hw::HostBridge& hb = hw::AddHostBridge(b.machine, s);
                                         b.Publish("host-bridge", hb);
                                         // The agent blocks are given the bridge itself, so it has
                                         // to be added first.
                                         const hw::AgentBlocks blocks = hw::AddAgentBlocks(b.machine, hb);
                                         b.Publish("mchbar", *blocks.mchBar);
                                       }}};
const DeviceRegistry::Add kConfigWindow{{13, "config-window", [](MachineBuild& b) { hw::AddConfigWindow(b.machine); }}};
}  // namespace
}  // namespace sim::board
