/*
 * Turns the state of one probed port row into the register writes that shut down spare graphics
 * lanes and ports. SwitchOffEmptyPorts first powers down the spare bundles of an occupied port and
 * sets up its link, then takes down the ports its flags select. BalancePortResources takes the
 * same flags and reads the widths of the remaining ports, so it has to run after the links have
 * settled. Bundle registers and the lane order are reached through function 0, whichever port the
 * bundles belong to. An expired wait is reported and does not stop the sequence.
 */
#include "firmware/agent_init/graphics_port/peg_switch_off.h"

#include "firmware/agent_init/graphics_port/peg_access.h"
#include "firmware/agent_init/graphics_port/peg_capability_walk.h"
#include "firmware/agent_init/graphics_port/peg_link_rules.h"
#include "firmware/include/agent_policy_revision.h"
#include "firmware/include/wait_status_codes.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/registers/host_bridge.h"
#include "firmware/platform/registers/mch_bar.h"
#include "firmware/platform/wait_report.h"

namespace agent_init {
namespace {

namespace hb = regs::host_bridge;
namespace mch = regs::mch_bar;

// The automatic power-down request: half the lanes the device leaves unused. The device's width
// is read from its own Link Capabilities while the bus numbers point at it.
std::uint8_t DeviceWidth(std::uint32_t port) {
  // Reads of the probed device only reach it between this call and CloseProbeBus, so nothing in
  // between may return early.
  OpenProbeBus(port);
  const std::uint32_t id = AgentCfg::Read(gp::ProbedDevice(), gp::kDeviceIdentifiers);
  std::uint8_t statusWidth = 0, capWidth = 0, cap = 0;
  // All ones means that no device answered. The width the port itself negotiated is collected
  // instead, and cap stays 0.
  if (id == 0xFFFFFFFF) {
    statusWidth = std::uint8_t(AgentCfg::ReadField(port, gp::kLinkStatus, gp::kNegotiatedWidth));
  } else {
    // A result of 0 means the capability was not found; capWidth then stays 0 and the rule below
    // is told so through cap != 0.
    cap = FindCapability(gp::kProbeBus, 0, 0, kPciExpressCapabilityId);
    if (cap != 0)
      capWidth = std::uint8_t(gp::kMaxLinkWidth.Of(AgentCfg::Read32(gp::ProbedDevice() + cap + gp::kExpressLinkCapabilities)));
  }
  CloseProbeBus(port);
  return PowerDownDeviceWidth(id, cap != 0, capWidth, statusWidth, 0);
}

}  // namespace

SwitchOffFlags SwitchOffEmptyPorts(const PegPortContext& x, const AgentPolicyPpi& policy, const PegPortEntry& row) {
  // The caller must pass a policy whose PcieConfig is not null.
  const AgentPcieConfig& c = *policy.PcieConfig;
  const std::uint32_t port = pci::Offset(row.Bus, row.Device, row.Function, 0);
  bool occupied = false;
  if (PortExists(port) && row.DevicePresent != 0) {
    bool pending = false;
    // The pending state is sampled only when ports may be switched off; otherwise it goes into the
    // decision as false.
    if (c.PegKeepPortsEnabled == 0) {
      OpenProbeBus(port);
      pending = VcPending(port);
      CloseProbeBus(port);
    }
    occupied = SlotOccupied(true, true, c.PegKeepPortsEnabled, pending);
    if (occupied) {
      const std::uint8_t request = PegPowerDownRequest(policy.Revision, c, row.PortIndex);
      std::uint8_t rootWidth = 0, deviceWidth = 0;
      // Both widths are needed only for the automatic request and stay 0 for an explicit one,
      // which also spares the device probe.
      if (request == kPegPowerDownAuto) {
        rootWidth = std::uint8_t(AgentCfg::ReadField(port, gp::kLinkCapabilities, gp::kMaxLinkWidth));
        deviceWidth = DeviceWidth(port);
      }
      const bool late = LateStepping(x.ProcessorClass, x.Stepping);
      PowerDownBundles(row.Function, x.Layout,
                       OccupiedPortPowerDown(request, rootWidth, deviceWidth, late, row.Function, x.Layout));
      // A link that does not finish training is reported there; the switch-off goes on.
      fwlib::IgnoreStatus(ConfigurePortLink(x, row.Bus, row.Device, row.Function));
    }
  }
  // An absent port or an empty row arrives here with occupied still false, so the decision is made
  // in those cases too.
  const SwitchOffFlags flags = DecideSwitchOff(occupied, c.PegKeepPortsEnabled, x.Layout);

  for (std::uint8_t f = 0; f < kPegPorts; ++f) {
    const std::uint32_t p = PegPort(f);
    if (!SwitchOffHandles(flags, f) || !PortExists(p)) continue;
    // The link is disabled and given time to go down before the port's control registers and lanes
    // are changed.
    AgentCfg::Or(p, gp::kLinkControl8, gp::kLinkDisable);
    // Bound: kPegWaitPolls polls, a kPegWaitPollUs stall after each failed one (100 ms).
    const auto down = WaitRegister(PegStall{x.Services, x.Stall}, LinkStateIs(p, gp::kLinkStateDown), kPegWaitPolls,
                                   kPegWaitPollUs);
    if (down.TimedOut) fwlib::ReportWaitExpired(x.Services, wait_codes::kPegLinkDisable, f);
    AgentCfg::AndThenOr(p, gp::kControlC20, gp::kControlC20Keep, gp::kControlC20Off);
    if (LateStepping(x.ProcessorClass, x.Stepping)) PowerDownBundles(f, x.Layout, SwitchOffBundleCount(f, x.Layout));
    AgentCfg::Or(p, gp::kControlD10, gp::kControlD10Bit0);
    // Hiding comes last for the port: once its enable bit is cleared the function takes no more
    // configuration writes.
    if (SwitchOffHides(flags, f)) {
      AgentCfg::Or(p, gp::kControlD20, gp::kControlD20Bit30);
      AgentCfg::And(hb::Function(), hb::kDeviceEnable8, std::uint8_t(~PortEnableBit(f)));
    }
  }
  // The flags go back as decided, so one may be set for a port the loop skipped because it does
  // not exist.
  return flags;
}

EFI_STATUS ConfigurePortLink(const PegPortContext& x, std::uint8_t bus, std::uint8_t device, std::uint8_t function) {
  const std::uint32_t port = pci::Offset(bus, device, function, 0);
  AgentCfg::AndThenOr(port, gp::kControl22C, gp::kControl22CKeep, gp::kControl22CValue);
  AgentCfg::Or(port, gp::kControl258, gp::kControl258Bit29);
  // While VcPending holds, the link is not retrained, so success here does not say that training
  // took place.
  if (VcPending(port)) return EFI_SUCCESS;
  AgentCfg::Or(port, gp::kLinkControl8, std::uint8_t(gp::kRetrainLink));
  // Bound: kPegTrainingPolls polls, kPegTrainingPollUs after each failed one (100 ms).
  const auto trained = WaitRegister(PegStall{x.Services, x.Stall},
                                    {AgentCfg::At(port, gp::kLinkStatus), 2, gp::kLinkTraining, 0}, kPegTrainingPolls,
                                    kPegTrainingPollUs);
  if (!trained.TimedOut) return EFI_SUCCESS;
  fwlib::ReportWaitExpired(x.Services, wait_codes::kPegLinkTraining, function);
  return EFI_TIMEOUT;
}

void PowerDownBundles(std::uint8_t function, LaneLayout layout, std::uint32_t n) {
  if (n == 0) return;
  // The lane order is read from function 0 for whichever function is asked about, and it decides
  // which end of the layout the mask covers.
  const bool reversed = (AgentCfg::Read(PegPort(0), gp::kEqualizationD0C) & gp::kLanesReversed) != 0;
  const std::uint8_t mask = PowerDownBundleMask(function, layout, n, reversed);
  // Bits are only set, so bundles powered down by an earlier call stay down. A mask of 0x0C, for
  // example, touches bundles 2 and 3.
  for (std::uint32_t b = 0; b < gp::kBundles; ++b)
    if ((mask >> b & 1) != 0) AgentCfg::Or(PegPort(0), gp::Bundle(gp::kBundle91C, b), gp::kBundlePowerDown);
}

void BalancePortResources(std::uint32_t mchBar, const SwitchOffFlags& flags) {
  const BalanceFields read{reg::Mem::Read(mchBar, mch::kPortResourcesA), reg::Mem::Read(mchBar, mch::kPortResourcesB),
                           reg::Mem::Read(mchBar, mch::kPortResourcesC)};
  const bool off[kPegPorts] = {flags.Off0, flags.Off1, flags.Off2};
  std::uint8_t width[kPegPorts] = {};
  // A port switched off keeps width 0 and is not read: a hidden function would answer all ones,
  // which would pass for a width.
  for (std::uint8_t f = 0; f < kPegPorts; ++f)
    if (!off[f]) width[f] = std::uint8_t(AgentCfg::ReadField(PegPort(f), gp::kLinkStatus, gp::kNegotiatedWidth));
  const BalanceFields r = BalancePortFields(read, off, width);
  // The kept bits are taken as the registers hold them at the write.
  reg::Mem::AndThenOr(mchBar, mch::kPortResourcesA, kBalanceKeepAB, r.A);
  reg::Mem::AndThenOr(mchBar, mch::kPortResourcesB, kBalanceKeepAB, r.B);
  // The third register has a keep mask of its own; the first two share one.
  reg::Mem::AndThenOr(mchBar, mch::kPortResourcesC, kBalanceKeepC, r.C);
}

}  // namespace agent_init
