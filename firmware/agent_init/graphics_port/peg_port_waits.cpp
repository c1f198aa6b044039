// The port step's link waits: every port's virtual channel awaited, trusting the saved
// LinkDownMask on a resume, and ports stuck with a device in the slot retrained.
#include "firmware/agent_init/graphics_port/peg_access.h"
#include "firmware/agent_init/graphics_port/peg_link_rules.h"
#include "firmware/agent_init/graphics_port/peg_port_step.h"
#include "firmware/include/wait_status_codes.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/hub_identity.h"
#include "firmware/platform/wait_report.h"

namespace agent_init {
namespace {

// The boot trusts what an earlier boot saved: an S3 resume, or the platform's boot-state query 1.
bool ResumeOrQuery(PeiServicesPtr services) {
  EFI_BOOT_MODE mode = 0;
  if (!EFI_ERROR((*services)->GetBootMode(services, &mode)) && mode == BOOT_ON_S3_RESUME) return true;
  return fwlib::BootStateQuery<AgentCfg>(1);
}

bool SavedValid(const AgentDataHob* hob) { return hob != nullptr && hob->PegSavedDataValid != 0; }
std::uint8_t SavedMask(const AgentDataHob* hob) { return hob != nullptr ? hob->SavedData.LinkDownMask : 0; }

void ClearTrustedMask(const PegPortContext& x) {
  if (ClearSavedMaskBeforeRetrain(ResumeOrQuery(x.Services), SavedValid(x.Hob), SavedMask(x.Hob)))
    x.Hob->SavedData.LinkDownMask = 0;
}

}  // namespace

void WaitPortLinks(const PegPortContext& x, bool expiryIsFault) {
  const std::uint8_t skip = WaitSkipMask(ResumeOrQuery(x.Services), SavedValid(x.Hob), SavedMask(x.Hob));
  const std::uint8_t absent = WaitAbsentMask(x.Layout);
  std::uint8_t up = 0;
  // Bound: 100 polls, a 1,000 us stall after each that does not end the wait (100 ms). Without a
  // skip mask the end test cannot pass, so a normal boot always waits the whole bound: that is
  // the design and reports nothing. With one, running out means a port the saved mask trusted to
  // come up did not.
  const auto wait = fwlib::PollUntil(
      [&] {
        const std::uint8_t poll = PortsToPoll(absent, up, skip);
        for (std::uint8_t f = 0; f < kPegPorts; ++f)
          if ((poll >> f & 1) != 0 && !VcPending(PegPort(f))) up = std::uint8_t(up | 1u << f);
        return PortWaitComplete(absent, up, skip);
      },
      kPegWaitPolls, kPegWaitPollUs, PegStall{x.Services, x.Stall});
  if (wait.TimedOut && skip != 0 && expiryIsFault)
    fwlib::ReportWaitExpired(x.Services, wait_codes::kPegTrustedPortsUp, PortsToPoll(absent, up, skip));
  if (x.Hob != nullptr) x.Hob->SavedData.LinkDownMask = LinkDownMaskAfterWait(up);
}

void RetrainStuckPorts(const PegPortContext& x, const PegPortEntry* table, std::uint32_t count) {
  std::uint8_t mask = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t port = pci::Offset(table[i].Bus, table[i].Device, table[i].Function, 0);
    if (!PortExists(port) || !VcPending(port) || (AgentCfg::Read(port, gp::kSlotStatus) & gp::kPresenceDetect) == 0)
      continue;
    mask = std::uint8_t(mask | 1u << table[i].Function);
    AgentCfg::Or(port, gp::kLinkControl, std::uint16_t{gp::kLinkDisable});
    AgentCfg::Or(port, gp::kControl25C, gp::kControl25CBit9);
    AgentCfg::And(port, gp::kLinkControl, std::uint16_t(~gp::kLinkDisable));
  }
  if (mask == 0) return;
  // The waits after a retrain wait for every port, not only for those the saved mask trusts.
  ClearTrustedMask(x);
  // The stuck ports come up only after the retrain below: this wait running out is expected.
  WaitPortLinks(x, false);
  for (std::uint32_t i = 0; i < count; ++i)
    if ((mask >> table[i].Function & 1) != 0)
      AgentCfg::Or(pci::Offset(table[i].Bus, table[i].Device, table[i].Function, 0), gp::kLinkControl,
                   gp::kRetrainLink);
  ClearTrustedMask(x);
  WaitPortLinks(x);
}

}  // namespace agent_init
