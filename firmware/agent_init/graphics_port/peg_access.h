// How the graphics-port code reaches its root ports and times its waits: configuration space
// through the agent module's window (agent_access.h), the port of a function or of a row, and the
// located stall service as the delay of fwlib::PollUntil.
#pragma once
#include <cstdint>

#include "firmware/agent_init/agent_access.h"
#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/include/pi_ppis.h"
#include "firmware/platform/bounded_wait.h"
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

// The bus numbers of a port pointed at bus 1 for a look at the device behind it, with the
// configuration write that lets the device take its bus number; and cleared again.
inline void OpenProbeBus(std::uint32_t port) {
  AgentCfg::AndThenOr(port, gp::kBusNumbers, gp::kBusNumbersProbeKeep, gp::kBusNumbersProbe);
  AgentCfg::Write(gp::ProbedDevice(), gp::kDeviceVendorId, std::uint16_t{0});
}
inline void CloseProbeBus(std::uint32_t port) { AgentCfg::And(port, gp::kBusNumbers, gp::kBusNumbersClear); }

// The stall service as a delay: a failed stall, or none located, makes the wait end by its count.
struct PegStall {
  PeiServicesPtr Services;
  const EFI_PEI_STALL_PPI* Stall;
  EFI_STATUS operator()(std::uint32_t us) const {
    if (Stall == nullptr || Stall->Stall == nullptr) return EFI_NOT_READY;
    return Stall->Stall(Services, Stall, us);
  }
};

// The shape of most graphics-port waits: one register of a port polled until (value AND Mask)
// equals Want, through fwlib::PollUntil with a stall after each poll that fails. Each caller
// states its bound (polls, stall) at the call.
struct PegRegisterWait {
  std::uint32_t Address;  // configuration offset
  std::uint8_t Bytes;     // 2 or 4
  std::uint32_t Mask;
  std::uint32_t Want;
};
inline PegRegisterWait EqualizationComplete(std::uint32_t port) {
  return {AgentCfg::At(port, gp::kLinkStatus2), 2, gp::kEqualizationComplete, gp::kEqualizationComplete};
}
inline PegRegisterWait LinkStateIs(std::uint32_t port, std::uint32_t state) {
  return {AgentCfg::At(port, gp::kLinkState), 4, gp::kLinkStateField.Mask, gp::kLinkStateField.Place(state)};
}
fwlib::WaitResult WaitRegister(const PegStall& delay, const PegRegisterWait& w, std::uint32_t polls,
                               std::uint32_t intervalUs);

// A fixed stall that is not a wait: a dead timer shortens it, and nothing could be done about
// that here, so its status is dropped.
inline void StallFor(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, std::uint32_t us) {
  fwlib::IgnoreStatus(PegStall{services, stall}(us));
}

}  // namespace agent_init
