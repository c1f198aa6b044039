/*
 * Measures how far each lane's receiver can be shifted before errors appear, and repairs links
 * that the shifting disturbs. MeasureMargins builds a HardwareMarginPort per eligible port and
 * hands it to MarginLanes, which works through that object's error counts, link check and
 * restoration. The counters must already be running, because base is the window that
 * StartErrorCounters returns.
 */
#include "firmware/agent_init/graphics_port/peg_margin_measure.h"

#include "firmware/agent_init/graphics_port/peg_access.h"
#include "firmware/agent_init/graphics_port/peg_error_counters.h"
#include "firmware/agent_init/graphics_port/peg_margin_walk.h"
#include "firmware/agent_init/graphics_port/peg_search_rules.h"
#include "firmware/include/agent_policy_revision.h"

namespace agent_init {
namespace {

// Link Disable is held this long when a narrower link is trained again.
constexpr std::uint32_t kLinkDisablePulseUs = 1;

// The lane walk's port on the hardware: one root port, the error counter of its function and
// the link it must keep at `Speed` and `Width`.
struct HardwareMarginPort {
  PeiServicesPtr Services;
  AgentPolicyPpi* Policy;
  AgentDataHob* Hob;
  const EFI_PEI_STALL_PPI* Stall;
  std::uint32_t Base;
  PegPortRef Port;
  std::uint8_t Speed;
  std::uint8_t Width;

  std::uint32_t ErrorsAt(std::uint8_t lane, std::uint32_t step) {
    // The count is taken before the offset changes, so errors caused by the change itself are
    // included. The offset stays applied on return, until another step or ClearOffset replaces it.
    const std::uint32_t start = ReadErrorCounter(Base, Port.Function);
    // The walk never leaves steps 0..24, the steps the table has.
    fwlib::IgnoreStatus(SetMarginOffset(&lane, 1, step));
    return ErrorsDuring(Services, Policy, Stall, Base, Port.Function, start);
  }
  // The namespace qualifier is needed: inside the struct the plain name finds this member, which
  // hides the free function.
  bool LinkChanged() const { return agent_init::LinkChanged(Port, Speed, Width); }
  // Step 0 is always in the table.
  void ClearOffset(std::uint8_t lane) { fwlib::IgnoreStatus(SetMarginOffset(&lane, 1, 0)); }
  EFI_STATUS RestoreLink() { return agent_init::RestoreLink(Services, Policy, Hob, Stall, Port, Speed, Width); }
};

}  // namespace

bool LinkChanged(const PegPortRef& port, std::uint8_t speed, std::uint8_t width) {
  // Any difference counts, even a faster or wider link, whereas RestoreLink retrains for a
  // narrower or slower one.
  return LinkSpeed(port) != speed || LinkWidth(port) != width;
}

EFI_STATUS RestoreLink(PeiServicesPtr services, AgentPolicyPpi* policy, AgentDataHob* hob,
                       const EFI_PEI_STALL_PPI* stall, const PegPortRef& port, std::uint8_t speed,
                       std::uint8_t width) {
  const std::uint32_t base = PegPort(port);
  EFI_STATUS st = EFI_SUCCESS;
  if (LinkWidth(port) < width) {
    // The width is pinned before the link goes down, so that the training after the disable pulse
    // already sees it.
    AgentCfg::WriteField(base, gp::kTrainWidth224, gp::kTrainWidthField, width);
    AgentCfg::Or(base, gp::kLinkControl, std::uint16_t{gp::kLinkDisable});
    StallFor(services, stall, kLinkDisablePulseUs);
    AgentCfg::And(base, gp::kLinkControl, std::uint16_t(~std::uint16_t{gp::kLinkDisable}));
    st = WaitLinkActive(services, stall, port);
    // The pin is lifted even when the wait failed, so that the recovery below and later trainings
    // are not held to this width.
    AgentCfg::WriteField(base, gp::kTrainWidth224, gp::kTrainWidthField, gp::kTrainWidthAny);
    // An active link is not enough: one that comes up at x8 when x16 is wanted becomes
    // EFI_DEVICE_ERROR and goes on to the slot reset.
    if (!EFI_ERROR(st)) st = LinkWidth(port) != width ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  }
  if (EFI_ERROR(st)) {
    st = RecoverLink(services, policy, hob, stall, port, speed, width);
    if (EFI_ERROR(st)) return st;
  }
  st = EFI_SUCCESS;
  // Speed is read after the width repair, since that training or reset may have settled on another
  // speed.
  if (LinkSpeed(port) < speed) {
    st = RetrainAndWait(services, stall, port);
    if (!EFI_ERROR(st) && LinkSpeed(port) < speed) st = EFI_DEVICE_ERROR;
  }
  if (EFI_ERROR(st)) {
    st = RecoverLink(services, policy, hob, stall, port, speed, width);
    if (EFI_ERROR(st)) return st;
  }
  // Last check that the link is really up, also when nothing above had to act. It escalates from
  // waiting to a retrain and then to a slot reset, the most disruptive step.
  st = WaitLinkActive(services, stall, port);
  if (!EFI_ERROR(st)) return st;
  st = RetrainAndWait(services, stall, port);
  if (!EFI_ERROR(st)) return st;
  return RecoverLink(services, policy, hob, stall, port, speed, width);
}

EFI_STATUS MeasureMargins(PeiServicesPtr services, AgentPolicyPpi* policy, AgentDataHob* hob,
                          const EFI_PEI_STALL_PPI* stall, std::uint32_t base, const PegSearchPort* ports,
                          std::uint32_t count, std::int32_t (&margins)[kPegLanes]) {
  for (std::int32_t& m : margins) m = kMarginNotMeasured;
  const std::uint32_t thr = PegErrorThreshold(policy->Revision, *policy->PcieConfig);
  EFI_STATUS st = EFI_SUCCESS;
  for (std::uint32_t i = 0; i < count; ++i) {
    const PegSearchPort& p = ports[i];
    // Lanes of a skipped port keep kMarginNotMeasured, and the port leaves st unchanged.
    if (p.NeedsSearch != 1 || p.Failed == 1) continue;
    const PegPortRef ref = PortRef(p);
    // A Gen3 endpoint is held to speed 3 even if its link runs at 2 now, so LinkChanged reports it
    // and RestoreLink aims for 3. Other ports are held to their present speed, and the width is
    // the present one in both cases.
    const std::uint8_t speed = p.Gen3Endpoint == 1 ? kPegSpeedGen3 : LinkSpeed(ref);
    HardwareMarginPort port{services, policy, hob, stall, base, ref, speed, LinkWidth(ref)};
    // Every port is measured, also after an earlier one could not be restored.
    st = MarginLanes(port, p.Lanes, p.LaneCount, thr, margins);
  }
  return st;
}

}  // namespace agent_init
