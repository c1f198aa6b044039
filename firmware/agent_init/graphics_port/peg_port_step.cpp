// InitGraphicsPort: the graphics-port sequence of the agent entry, its 25 steps in order, and the
// probe of the device in the slot.
#include "firmware/agent_init/graphics_port/peg_port_step.h"

#include "firmware/agent_init/agent_steps.h"
#include "firmware/agent_init/graphics_port/peg_access.h"
#include "firmware/agent_init/graphics_port/peg_calibration.h"
#include "firmware/agent_init/graphics_port/peg_capability_walk.h"
#include "firmware/agent_init/graphics_port/peg_coefficients.h"
#include "firmware/agent_init/graphics_port/peg_link_rules.h"
#include "firmware/agent_init/graphics_port/peg_option_rules.h"
#include "firmware/agent_init/graphics_port/peg_preset_search.h"
#include "firmware/agent_init/graphics_port/peg_saved_data.h"
#include "firmware/agent_init/graphics_port/peg_switch_off.h"
#include "firmware/agent_init/lane_settings.h"
#include "firmware/include/agent_policy_revision.h"
#include "firmware/include/guids.h"
#include "firmware/platform/pei_services.h"
#include "firmware/platform/processor.h"
#include "firmware/platform/registers/host_bridge.h"

namespace agent_init {
namespace {

namespace hb = regs::host_bridge;

// The lane settings of the graphics port: no block base, link 1.
constexpr std::uint32_t kGraphicsLaneLink = 1;
// After a lane calibration the links get this long at their restored target speed.
constexpr std::uint32_t kAfterCalibrationUs = 100000;

void ForEachPort(void (*change)(std::uint32_t port)) {
  for (std::uint32_t f = 0; f < kPegPorts; ++f) change(PegPort(f));
}

void SetSelectedLane(std::uint8_t lane) {
  AgentCfg::WriteField(PegPort(0), gp::kEqualizationD0C, gp::kSelectedLane, lane & 0xFu);
  for (std::uint32_t l = 0; l < gp::kLanes; ++l) {
    const std::uint32_t r = AgentCfg::At(PegPort(0), gp::Lane(gp::kLane0A00, l));
    if (l == lane)
      AgentCfg::And32(r, ~gp::kLaneA00Deselect);
    else
      AgentCfg::Or32(r, gp::kLaneA00Deselect);
  }
}

// Every lane of the group gets the device coefficients of its PegEndpointPreset, from the full
// swing of lane 0 (the port table knows no device behind 0:1.1 or 0:1.2 to read another lane's).
void ForceEndpointCoefficients(const AgentPcieConfig& c) {
  const std::uint8_t fs = ReadFullSwing(0);
  for (std::uint8_t lane = 0; lane < kPegLanes; ++lane) {
    const LaneCoefficients k = PresetCoefficients(c.PegEndpointPreset[lane], fs);
    WriteLaneCoefficients(lane, k.Pre, k.Main, k.Post);
  }
}

}  // namespace

void ProbeSlotDevice(const PegPortContext& x, PegPortEntry& entry, const AgentPcieConfig& c) {
  const std::uint32_t port = pci::Offset(entry.Bus, entry.Device, entry.Function, 0);
  if (!PortExists(port) || (AgentCfg::Read(port, gp::kSlotStatus) & gp::kPresenceDetect) == 0) return;
  entry.DevicePresent = 1;
  OpenProbeBus(port);
  const std::uint8_t cap = FindCapability(gp::kProbeBus, 0, 0, kPciExpressCapabilityId);
  if (cap != 0)
    entry.EndpointMaxSpeed = std::uint8_t(
        gp::kMaxLinkSpeed.Of(AgentCfg::Read32(gp::ProbedDevice() + cap + gp::kExpressLinkCapabilities)));
  CloseProbeBus(port);
  if (!ForceCoefficientsAtProbe(x.ProcessorClass, x.Stepping, entry.EndpointMaxSpeed)) return;
  ForceEndpointCoefficients(c);
  AgentCfg::And(port, gp::kControlDD8, ~gp::kControlDD8Bit15);
  SetPerformEqualization(entry.Function);
  AgentCfg::Or(port, gp::kLinkControl, gp::kRetrainLink);
  // The link comes up at whatever speed it reaches; a wait that ran out is reported there.
  fwlib::IgnoreStatus(WaitLinkActive(x.Services, x.Stall, PortRef(entry)));
}

EFI_STATUS InitGraphicsPort(PeiServicesPtr services, AgentPolicyPpi* policy) {
  if (policy == nullptr || policy->PcieConfig == nullptr) return EFI_INVALID_PARAMETER;
  AgentPcieConfig& c = *policy->PcieConfig;
  // 1, 2: without 0:1.0 there is no graphics port: nothing else is read.
  const std::uint32_t mchBarRegister = AgentCfg::Read(hb::Function(), hb::kMchBar);
  if (!PortExists(PegPort(0))) return EFI_SUCCESS;
  // The lane settings and the resource balance program MchBar: a block that does not decode has
  // no registers to program (the base-address step found no platform record).
  if ((mchBarRegister & hb::kBarEnable) == 0) return EFI_NOT_READY;
  const std::uint32_t mchBar = mchBarRegister & ~hb::kBarEnable;

  // 3
  PegPortContext x{services, nullptr, nullptr, LaneLayoutFromStrap(AgentCfg::Read(PegPort(0), gp::kLaneLayout)),
                   fwlib::ProcessorClass(), fwlib::ProcessorStepping(), false};
  // Not examined: the board module installs the stall before this module runs. Without it the
  // delays end at once and every wait ends by its count.
  x.Stall = static_cast<const EFI_PEI_STALL_PPI*>(fwlib::LocatePpiInterface(services, guids::kStallPpiGuid));
  PegPortEntry table[1] = {{0, gp::kDevice, 0, 0, 0, 16, 0}};
  if (x.Layout == LaneLayout::X8X4X4 || x.Layout == LaneLayout::X8X8) table[0].MaxLinkWidth = 8;
  x.Gen3Capable = Gen3CapableFromFuse(AgentCfg::Read(hb::Function(), hb::kCapabilityB));
  // 4, 5
  NormalizePresetSearch(c);
  x.Hob = LoadSavedBlock(services, *policy);
  // 6 to 8
  PreparePortRegisters(0, gp::kDevice, 0, x.ProcessorClass, x.Stepping);
  ProgramLaneSettings(policy, mchBar, 0, kGraphicsLaneLink, c.PegLaneSettingsVariant);
  if (x.Gen3Capable && c.PegPresetOverride != 0) ProgramLanePresets(x.Layout, c);
  // 9: the calibration samples at 2.5 GT/s; the target speeds come back after it (step 18).
  NormalizeLaneCalibration(c);
  std::uint8_t savedTargetSpeed[kPegPorts] = {};
  if (c.PegLaneCalibration == 1) {
    for (std::uint32_t f = 0; f < kPegPorts; ++f)
      savedTargetSpeed[f] = std::uint8_t(AgentCfg::ReadField(PegPort(f), gp::kLinkControl2, gp::kTargetLinkSpeed));
    ForEachPort([](std::uint32_t p) { AgentCfg::WriteField(p, gp::kLinkControl2, gp::kTargetLinkSpeed, kPegSpeedGen1); });
  }
  // 10 to 14
  SetPortSpeedAndWidth(table[0], x.Gen3Capable, c);
  if (PegSelectedLaneSet(policy->Revision, c)) SetSelectedLane(c.PegSelectedLane);
  if (EarlyStepping(x.ProcessorClass, x.Stepping))
    ForEachPort([](std::uint32_t p) { AgentCfg::Or(p, gp::kControlC24, gp::kControlC24Bit5); });
  AgentCfg::Or(PegPort(0), gp::kControlDD8, gp::kControlDD8Bit15 | gp::kControlDD8Bit1);
  ForEachPort([](std::uint32_t p) { AgentCfg::And(p, gp::kControlC24, ~gp::kControlC24Bit16); });
  // 15 to 17
  WaitPortLinks(x);
  RetrainStuckPorts(x, table, 1);
  ProbeSlotDevice(x, table[0], c);
  // 18
  if (c.PegLaneCalibration == 1) {
    CalibrateLanes(services, x.Stall, x.Layout);
    for (std::uint32_t f = 0; f < kPegPorts; ++f)
      AgentCfg::WriteField(PegPort(f), gp::kLinkControl2, gp::kTargetLinkSpeed, savedTargetSpeed[f]);
    StallFor(services, x.Stall, kAfterCalibrationUs);
  }
  // 19
  NormalizePresetSearch(c);
  if (c.PegPresetSearch == 1) SearchPresets(services, policy, x.Stall, x.Hob);
  // 20 to 22
  AgentCfg::Or(PegPort(0), gp::kControlDD8, gp::kControlDD8Bit14);
  const SwitchOffFlags off = SwitchOffEmptyPorts(x, *policy, table[0]);
  WaitVcNegotiation(services, x.Stall, 0, gp::kDevice, 0);
  // 23: the ports without a virtual channel, for the next boot.
  if (x.Hob != nullptr) {
    std::uint8_t pending = 0;
    for (std::uint8_t f = 0; f < kPegPorts; ++f)
      if (VcPending(PegPort(f))) pending = std::uint8_t(pending | 1u << f);
    const std::uint8_t down = LinkDownMaskFromPending(pending);
    if (x.Hob->SavedData.LinkDownMask != down) x.Hob->SavedData.LinkDownMask = down;
  }
  // 24, 25
  if (PegControlBitSet(policy->Revision, c)) AgentCfg::Or(PegPort(0), gp::kControl25C, gp::kControl25CBit0);
  BalancePortResources(mchBar, off);
  return EFI_SUCCESS;
}

}  // namespace agent_init
