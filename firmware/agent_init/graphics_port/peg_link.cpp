// The link side of the primitives: capability walk, link and channel waits, lane commands and
// preset fields, retrain, equalization and link disable.
#include "firmware/agent_init/graphics_port/peg_link.h"

#include "firmware/agent_init/graphics_port/peg_access.h"
#include "firmware/agent_init/graphics_port/peg_capability_walk.h"
#include "firmware/agent_init/graphics_port/peg_coefficients.h"
#include "firmware/include/wait_status_codes.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/registers/host_bridge.h"
#include "firmware/platform/wait_report.h"

namespace agent_init {
namespace {

namespace hb = regs::host_bridge;

std::uint32_t LaneCommandAddress() { return AgentCfg::At(PegPort(0), gp::kLaneCommand); }

}  // namespace

PegPortRef PortRef(const PegPortEntry& row) { return {row.Bus, row.Device, row.Function, row.EndpointMaxSpeed}; }
PegPortRef PortRef(const PegSearchPort& row) { return {row.Bus, row.Device, row.Function, row.EndpointMaxSpeed}; }

std::uint8_t FindCapability(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint8_t id) {
  const std::uint32_t base = pci::Offset(bus, device, function, 0);
  // Bounded by the walk itself: kMaxCapabilities entries at most (see peg_capability_walk.h).
  return FindCapability([base](std::uint32_t offset) { return AgentCfg::Read8(base + offset); }, id);
}

void WaitVcNegotiation(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, std::uint8_t bus,
                       std::uint8_t device, std::uint8_t function) {
  if (function > 2) return;  // only the three root ports have an enable bit
  const std::uint32_t enable = 1u << (3 - function);
  if ((AgentCfg::Read(hb::Function(), hb::kDeviceEnable8) & enable) == 0) return;
  const std::uint32_t port = pci::Offset(bus, device, function, 0);
  // Bound: kPegWaitPolls stalls of kPegWaitPollUs (100 ms). Nothing is reported at expiry: a port
  // that is visible with its link disabled (an empty slot outside layout 3) always runs it out.
  WaitRegister(PegStall{services, stall}, {AgentCfg::At(port, gp::kVc0ResourceStatus), 2, gp::kVcNegotiationPending, 0},
               kPegWaitPolls, kPegWaitPollUs);
}

std::uint8_t ReadFullSwing(std::uint8_t lane) {
  const std::uint32_t command = LaneCommandAddress();
  AgentCfg::Write32(command, LaneReadCommand(lane));
  const std::uint32_t value = AgentCfg::Read32(command);
  AgentCfg::Write32(command, 0);
  return FullSwingFromLaneCommand(value);
}

void WriteLaneCoefficients(std::uint8_t lane, std::uint8_t pre, std::uint8_t main, std::uint8_t post) {
  const std::uint32_t command = LaneCommandAddress();
  AgentCfg::Write32(command, LaneCoefficientCommand(lane, {pre, main, post}));
  AgentCfg::Write32(command, 0);
}

void SetLanePresetField(std::uint8_t field, std::uint8_t preset, std::uint8_t function, std::uint8_t lane) {
  const LanePresetField f = LanePresetFieldPlacement(field, preset, function, lane);
  if (!f.Valid) return;
  AgentCfg::AndThenOr32(AgentCfg::At(PegPort(function), regs::Reg32{f.Register}), f.And, f.Or);
}

std::uint8_t LinkWidth(const PegPortRef& port) {
  return std::uint8_t(AgentCfg::ReadField(PegPort(port), gp::kLinkStatus, gp::kNegotiatedWidth));
}
std::uint8_t LinkSpeed(const PegPortRef& port) {
  return std::uint8_t(AgentCfg::ReadField(PegPort(port), gp::kLinkStatus, gp::kCurrentLinkSpeed));
}

EFI_STATUS WaitLinkActive(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, const PegPortRef& port) {
  const std::uint32_t base = PegPort(port);
  const PegStall delay{services, stall};
  // One budget over both phases: kPegWaitPolls stalls of kPegWaitPollUs (100 ms). A stall follows
  // every poll that fails, so the stalls spent equal the polls that failed.
  std::uint32_t spent = 0;
  if (port.EndpointMaxSpeed >= kPegSpeedGen3) {
    const auto eq = WaitRegister(delay, EqualizationComplete(base), kPegWaitPolls, kPegWaitPollUs);
    if (eq.TimedOut) {
      fwlib::ReportWaitExpired(services, wait_codes::kPegEqualization, port.Function);
      return EFI_TIMEOUT;
    }
    spent = eq.Polls - 1;
  }
  const auto up = WaitRegister(delay, LinkStateIs(base, gp::kLinkStateUp), kPegWaitPolls - spent, kPegWaitPollUs);
  if (!up.TimedOut) return EFI_SUCCESS;
  fwlib::ReportWaitExpired(services, wait_codes::kPegLinkActive, port.Function);
  return EFI_TIMEOUT;
}

EFI_STATUS RetrainAndWait(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, const PegPortRef& port) {
  AgentCfg::Or(PegPort(port), gp::kLinkControl, gp::kRetrainLink);
  return WaitLinkActive(services, stall, port);
}

void SetPerformEqualization(std::uint8_t function) {
  AgentCfg::Or(PegPort(function), gp::kEqualizationD98, gp::kPerformEqualization);
}

void SetLinkDisableAll(bool disable) {
  for (std::uint32_t f = 0; f < gp::kPorts; ++f) {
    if (disable)
      AgentCfg::Or(PegPort(f), gp::kLinkControl, std::uint16_t{gp::kLinkDisable});
    else
      AgentCfg::And(PegPort(f), gp::kLinkControl, std::uint16_t(~gp::kLinkDisable));
  }
}

}  // namespace agent_init
