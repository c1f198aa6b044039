// The agent command mailbox in MchBar. Its command set follows the processor the board declares.
#include "sim/board/machine_build.h"
#include "sim/hw/devices/agent_mailbox.h"

namespace sim::board {
namespace {
const DeviceRegistry::Add kAgentMailbox{{14, "agent-mailbox", [](MachineBuild& b) {
                                           const BoardNode n = b.root.Child("agent_mailbox");
                                           hw::AgentMailboxSettings s;
                                           const std::uint32_t eax = b.machine.CpuidOf(1).eax;
                                           // The mask leaves out the stepping in the low four
                                           // bits, which is then compared separately. An eax of
                                           // 0x306C1 sets firstSet; 0x306C3 passes the mask but
                                           // has stepping 3, so it does not.
                                           s.firstSet = (eax & 0x0FFF0FF0) == 0x000306C0 && (eax & 0xF) == 1;
                                           // Already in nanoseconds, so it is not scaled; the
                                           // limit is one second.
                                           s.busyNs = n.Number("busy_ns", 300, 1'000'000'000ull);
                                           s.stuckBusy = n.Bool("stuck_busy", false);
                                           s.neverDone = n.Bool("never_done", false);
                                           b.Publish("agent-mailbox", hw::AddAgentMailbox(b.machine, s));
                                         }}};
}  // namespace
}  // namespace sim::board
