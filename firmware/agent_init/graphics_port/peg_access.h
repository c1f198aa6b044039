// How the graphics-port code reaches its root ports and times its waits: configuration space
// through the agent module's window (agent_access.h), the port of a function or of a row, and the
// located stall service as the delay of fwlib::PollUntil.
#pragma once
#include <cstdint>

#include "firmware/agent_init/agent_access.h"
#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/include/pi_ppis.h"
#include "firmware/platform/registers/graphics_port.h"

namespace agent_init {

namespace gp = regs::graphics_port;

// Configuration base of root port 0:1.function, and of the port a row names.
constexpr std::uint32_t PegPort(std::uint32_t function) { return gp::Port(function); }
constexpr std::uint32_t PegPort(const PegPortRef& p) { return pci::Offset(p.Bus, p.Device, p.Function, 0); }

inline bool PortExists(std::uint32_t port) { return AgentCfg::Read(port, gp::kVendorId) != 0xFFFF; }
inline bool VcPending(std::uint32_t port) {
  return (AgentCfg::Read(port, gp::kVc0ResourceStatus) & gp::kVcNegotiationPending) != 0;
}

// The stall service as a delay: a failed stall, or none located, makes the wait end by its count.
struct PegStall {
  PeiServicesPtr Services;
  const EFI_PEI_STALL_PPI* Stall;
  EFI_STATUS operator()(std::uint32_t us) const {
    if (Stall == nullptr || Stall->Stall == nullptr) return EFI_NOT_READY;
    return Stall->Stall(Services, Stall, us);
  }
};

// A fixed stall that is not a wait: a dead timer shortens it, and nothing could be done about
// that here, so its status is dropped.
inline void StallFor(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, std::uint32_t us) {
  fwlib::IgnoreStatus(PegStall{services, stall}(us));
}

}  // namespace agent_init
