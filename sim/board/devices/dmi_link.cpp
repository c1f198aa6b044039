// The DMI link: the agent end in DmiBar, the hub end in Rcba, and the link between them. Built
// after the host bridge (whose DmiBar decoder and fuse it needs) and the hub's LPC bridge (Rcba).
#include "sim/board/machine_build.h"
#include "sim/hw/devices/agent_dmi.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/devices/hub_dmi.h"

namespace sim::board {
namespace {
const DeviceRegistry::Add kDmiLink{{37, "dmi-link", [](MachineBuild& b) {
                                      const BoardNode n = b.hub.Child("dmi");
                                      hw::AgentDmiSettings s;
                                      s.link.link.trainingNs = n.Number("training_us", 20, 10'000'000) * 1000;
                                      s.link.link.faults.neverTrains = n.Bool("never_trains", false);
                                      s.link.link.partner.maxWidth = hw::link::kDmiLanes;
                                      s.link.negotiationNs = n.Number("negotiation_us", 2, 3'600'000'000ull) * 1000;
                                      for (const auto& c : n.Items("never_negotiates")) s.link.neverNegotiates[c.AsNumber(3)] = true;
                                      const std::uint32_t hubCapability = n.Num<std::uint32_t>("link_capability", 0x00000002);
                                      const BoardNode hbNode = b.root.Child("host_bridge");
                                      s.agentMaxSpeed = unsigned(hbNode.Number("dmi_max_speed", 1, 2));
                                      const auto& hb = b.Part<hw::HostBridge>("host-bridge");
                                      s.gen1OnlyFuse = (hb.Config().Get(hw::hostbridge::kCapabilityA, 4) & hw::hostbridge::kCapabilityADmiGen1Only) != 0;
                                      auto& agent = hw::AddAgentDmi(b.machine, s);
                                      hw::AddHubDmi(b.machine, agent.Dmi(), hubCapability);
                                      b.Publish("agent-dmi", agent);
                                    }}};
}  // namespace
}  // namespace sim::board
