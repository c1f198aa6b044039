#include "firmware/agent_init/graphics_port/peg_preset_search.h"

#include "firmware/agent_init/graphics_port/peg_access.h"
#include "firmware/agent_init/graphics_port/peg_capability_walk.h"
#include "firmware/agent_init/graphics_port/peg_coefficients.h"
#include "firmware/agent_init/graphics_port/peg_error_counters.h"
#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/agent_init/graphics_port/peg_margin_measure.h"
#include "firmware/agent_init/graphics_port/peg_search_rules.h"
#include "firmware/include/agent_policy_revision.h"
#include "firmware/include/guids.h"
#include "firmware/include/peg_search_request_ppi.h"
#include "firmware/include/wait_status_codes.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/pei_services.h"
#include "firmware/platform/processor.h"
#include "firmware/platform/wait_report.h"

namespace agent_init {
namespace {

constexpr std::uint32_t kSpeedMask = 0xF;
// What the request PPI's second member is called with besides the services and the byte.
constexpr UINT32 kSearchRequestArgument = 0;
// Equalization after the early slot reset: the graphics port's usual budget, 100 checks with a
// 1,000 µs stall after each failed one (100 ms).
constexpr std::uint32_t kEqualizationPolls = kPegWaitPolls;
constexpr std::uint32_t kEqualizationPollUs = kPegWaitPollUs;
// The links stay disabled this long with the slot held in reset once the winners are written.
constexpr std::uint32_t kProgramResetHoldUs = kSlotResetHoldUs;

// Step 5 of the port list: what the device behind a listed root port is and can do.
void ProbeEndpoint(PegSearchPort& p) {
  const std::uint32_t port = PegPort(p.Function);
  const std::uint8_t rootMaxSpeed = std::uint8_t(AgentCfg::ReadField(port, gp::kLinkCapabilities, gp::kMaxLinkSpeed));
  p.Gen3Endpoint = 0;
  if (rootMaxSpeed != kPegSpeedGen3) return;
  OpenProbeBus(port);
  const std::uint32_t device = gp::ProbedDevice();
  p.EndpointId = AgentCfg::Read(device, gp::kDeviceIdentifiers);
  if (!VcPending(port)) {
    const std::uint8_t cap = FindCapability(gp::kProbeBus, 0, 0, kPciExpressCapabilityId);
    if (cap != 0) {
      p.EndpointMaxSpeed = std::uint8_t(AgentCfg::Read32(device + cap + gp::kExpressLinkCapabilities) & kSpeedMask);
      p.Gen3Endpoint = Gen3EndpointFrom(rootMaxSpeed, false, true, p.EndpointMaxSpeed) ? 1 : 0;
    }
  }
  CloseProbeBus(port);
}

std::uint32_t ListPorts(PegSearchPort (&ports)[kPegPorts], bool lowLanes) {
  const LaneLayout layout = LaneLayoutFromStrap(AgentCfg::Read(PegPort(0), gp::kLaneLayout));
  SearchPortProbe probe{};
  for (std::uint8_t f = 0; f < kPegPorts; ++f) {
    probe.Present[f] = PortExists(PegPort(f));
    probe.NegotiatedWidth[f] = probe.Present[f] ? LinkWidth(PegPortRef{0, std::uint8_t(gp::kDevice), f, 0}) : 0;
  }
  const std::uint32_t count = ListSearchPorts(ports, layout, probe, lowLanes);
  for (std::uint32_t i = 0; i < count; ++i) ProbeEndpoint(ports[i]);
  return count;
}

// Step 4: a link that should run 8 GT/s but does not is given one slot reset before anything is
// measured.
void EarlyRecovery(PeiServicesPtr services, const AgentPolicyPpi* policy, const EFI_PEI_STALL_PPI* stall,
                   const PegSearchPort* ports, std::uint32_t count) {
  std::uint8_t speeds[kPegPorts] = {};
  for (std::uint32_t i = 0; i < count; ++i) speeds[i] = LinkSpeed(PortRef(ports[i]));
  if (EarlyRecoveryPort(ports, speeds, count) == count) return;
  AgentCfg::Or(PegPort(0), gp::kControlDD8, gp::kControlDD8Bit15);
  if (!EFI_ERROR(PulseSlotReset(services, stall, policy))) {
    for (std::uint32_t i = 0; i < count; ++i) {
      // Only a link to an 8 GT/s device equalizes: waiting on any other port would only run out.
      if (ports[i].Gen3Endpoint == 1) {
        const std::uint32_t linkStatus2 = AgentCfg::At(PegPort(ports[i].Function), gp::kLinkStatus2);
        // Bound: kEqualizationPolls x kEqualizationPollUs (100 ms). At expiry the wait is
        // reported and the port's virtual channel is still waited for; the measurement retrains
        // the link anyway.
        const auto wait = fwlib::PollUntil(
            [linkStatus2] { return (AgentCfg::Read16(linkStatus2) & gp::kEqualizationComplete) != 0; },
            kEqualizationPolls, kEqualizationPollUs, PegStall{services, stall});
        if (wait.TimedOut) fwlib::ReportWaitExpired(services, wait_codes::kPegSearchEqualization, ports[i].Function);
      }
      WaitVcNegotiation(services, stall, ports[i].Bus, ports[i].Device, ports[i].Function);
    }
  }
  AgentCfg::And(PegPort(0), gp::kControlDD8, ~gp::kControlDD8Bit15);
}

// The lanes a port programs: its two base lanes first when LowLanes holds, then its listed ones.
template <class Action>
void ForEachProgrammedLane(const PegSearchPort& p, bool lowLanes, Action action) {
  if (lowLanes)
    for (std::uint8_t lane = PortBaseLane(p.Function); lane < LowLanesSource(p.Function); ++lane) action(lane);
  for (std::uint32_t i = 0; i < p.LaneCount && i < kPegLanes; ++i) action(p.Lanes[i]);
}

// The coefficients come from the full swing read once on the port's base lane: the device's
// transmitters share one full swing, so one reading serves every lane of the port.
void ForceLane(std::uint8_t lane, std::uint8_t preset, std::uint8_t fullSwing, std::uint8_t function) {
  const LaneCoefficients c = PresetCoefficients(preset, fullSwing);
  WriteLaneCoefficients(lane, c.Pre, c.Main, c.Post);
  SetLanePresetField(1, preset, function, lane);
}

// Step 8.2 for one candidate: every 8 GT/s port forced to the preset and retrained; a port that
// misses 8 GT/s or counts errors over one dwell fails this candidate.
void TryCandidate(PeiServicesPtr services, AgentPolicyPpi* policy, AgentDataHob* hob, const EFI_PEI_STALL_PPI* stall,
                  std::uint32_t base, std::uint8_t preset, PegSearchPort* ports, std::uint32_t count, bool lowLanes) {
  for (std::uint32_t i = 0; i < count; ++i) {
    PegSearchPort& p = ports[i];
    if (p.Gen3Endpoint != 1) continue;
    p.Failed = 0;
    const PegPortRef ref = PortRef(p);
    const std::uint8_t fullSwing = ReadFullSwing(PortBaseLane(p.Function));
    ForEachProgrammedLane(p, lowLanes, [&](std::uint8_t lane) { ForceLane(lane, preset, fullSwing, p.Function); });
    SetPerformEqualization(p.Function);
    // Whether it came up is judged by the speed below.
    fwlib::IgnoreStatus(RetrainAndWait(services, stall, ref));
    if (LinkSpeed(ref) != kPegSpeedGen3) {
      // The recovery's result is the speed it leaves, checked next.
      fwlib::IgnoreStatus(RecoverLink(services, policy, hob, stall, ref, kPegSpeedGen3, LinkWidth(ref)));
      if (LinkSpeed(ref) != kPegSpeedGen3) {
        p.Failed = 1;
        continue;
      }
    }
    const std::uint32_t before = ReadErrorCounter(base, p.Function);
    StallFor(services, stall, policy->PcieConfig->PegSearchDwellTime);
    if (ReadErrorCounter(base, p.Function) == before) p.Stable = 1;
    else p.Failed = 1;
  }
}

bool SearchDemanded(PeiServicesPtr services, const AgentDataHob* hob) {
  // Only a valid saved block can make a search unnecessary, so only then is the platform asked.
  if (hob == nullptr || hob->PegSavedDataValid == 0) return false;
  const auto* request =
      static_cast<const PegSearchRequestPpi*>(fwlib::LocatePpiInterface(services, guids::kPegSearchRequestPpiGuid));
  if (request == nullptr || request->Request == nullptr) return false;
  std::uint8_t again = 0;
  // The byte is the answer; the status says nothing more.
  fwlib::IgnoreStatus(request->Request(services, kSearchRequestArgument, &again));
  return again != 0;
}

}  // namespace

void SearchPresets(PeiServicesPtr services, AgentPolicyPpi* policy, const EFI_PEI_STALL_PPI* stall, AgentDataHob* hob) {
  if (policy == nullptr || policy->PcieConfig == nullptr) return;
  AgentPcieConfig& pcie = *policy->PcieConfig;
  const std::uint32_t processorClass = fwlib::ProcessorClass();
  const std::uint32_t stepping = fwlib::ProcessorStepping();
  if (!SearchAllowed(pcie, processorClass, stepping, AgentCfg::Read(PegPort(0), gp::kEqualizationD0C))) return;

  const bool force = SearchDemanded(services, hob);
  const bool lowLanes = LowLanes(processorClass, stepping);
  PegSearchPort ports[kPegPorts];
  const std::uint32_t count = ListPorts(ports, lowLanes);
  EarlyRecovery(services, policy, stall, ports, count);

  PegSavedData* saved = hob != nullptr ? &hob->SavedData : nullptr;
  const bool savedValid = hob != nullptr && hob->PegSavedDataValid != 0;
  bool anyGen3 = false;
  bool anyNeeds = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    PegSearchPort& p = ports[i];
    const SearchNeed need = DecideSearchNeed(p, saved, savedValid, force, PegForceSearchSet(policy->Revision, pcie));
    if (need.StoreEndpointId) saved->EndpointId[p.Function] = p.EndpointId;
    p.NeedsSearch = need.NeedsSearch ? 1 : 0;
    anyGen3 = anyGen3 || p.Gen3Endpoint == 1;
    anyNeeds = anyNeeds || need.NeedsSearch;
  }
  if (!anyGen3) return;

  std::uint8_t bestPreset[kPegLanes];
  std::int32_t bestMargin[kPegLanes];
  InitSearchResults(bestPreset, bestMargin);
  const bool searched = anyNeeds;
  if (searched) {
    const std::uint32_t base = StartErrorCounters(services, policy, stall);
    AgentCfg::Or(PegPort(0), gp::kControl444, gp::kMarginingActive);
    for (std::uint8_t preset : kSearchCandidatePresets) {
      SearchCandidate c{preset, {}};
      TryCandidate(services, policy, hob, stall, base, preset, ports, count, lowLanes);
      // A measurement that could not keep its link counts as a zero margin on every lane.
      if (EFI_ERROR(MeasureMargins(services, policy, hob, stall, base, ports, count, c.Margin)))
        for (std::int32_t& m : c.Margin) m = 0;
      TakeBetterMargins(c, bestPreset, bestMargin);
    }
    AgentCfg::And(PegPort(0), gp::kControl444, ~gp::kMarginingActive);
    StopErrorCounters(policy, base);
    if (lowLanes)
      for (std::uint32_t i = 0; i < count; ++i) CopyLowLanes(ports[i], bestPreset, bestMargin);
  }

  if (searched) {
    SetLinkDisableAll(true);
    // Without a slot reset the winners still take effect at the retrain below.
    fwlib::IgnoreStatus(AssertSlotReset(policy));
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const PegSearchPort& p = ports[i];
    if (p.Gen3Endpoint != 1) continue;
    const std::uint8_t fullSwing = ReadFullSwing(PortBaseLane(p.Function));
    // Which preset each lane gets, and what is saved for it, is decided here, just before the
    // lane is programmed; the decision itself touches no register.
    ForEachProgrammedLane(p, lowLanes, [&](std::uint8_t lane) {
      if (lane < kPegLanes) ForceLane(lane, ResolveLanePreset(p, lane, pcie, saved, bestPreset[lane]), fullSwing, p.Function);
    });
    SetPerformEqualization(p.Function);
    AgentCfg::Or(PegPort(p.Function), gp::kLinkControl, gp::kRetrainLink);
  }
  if (searched) {
    StallFor(services, stall, kProgramResetHoldUs);
    SetLinkDisableAll(false);
    // The release reports success whatever the GPIO did; there is nothing to do otherwise.
    fwlib::IgnoreStatus(ReleaseSlotReset(policy));
  }
  for (std::uint32_t i = 0; i < count; ++i)
    // Each link comes up in its own time; a port that does not is left as the port step finds it.
    fwlib::IgnoreStatus(WaitLinkActive(services, stall, PortRef(ports[i])));
}

}  // namespace agent_init
