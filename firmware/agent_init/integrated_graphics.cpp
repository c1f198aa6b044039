// Step 10 of the agent module: whether the integrated graphics device stays, its graphics memory
// and aperture codes, legacy VGA routing, and the address space below 4 GB the devices need
// (GraphicsConfig.MmioSize, read by a later phase).
#include "firmware/agent_init/agent_access.h"
#include "firmware/agent_init/agent_steps.h"
#include "firmware/agent_init/device_scan.h"
#include "firmware/agent_init/igd_rules.h"
#include "firmware/include/agent_policy_revision.h"
#include "firmware/include/guids.h"
#include "firmware/include/pi_ppis.h"
#include "firmware/include/wait_status_codes.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/pei_services.h"
#include "firmware/platform/processor.h"
#include "firmware/platform/registers/host_bridge.h"
#include "firmware/platform/registers/integrated_graphics.h"
#include "firmware/platform/registers/mch_bar.h"
#include "firmware/platform/wait_report.h"

namespace agent_init {
namespace {

namespace hb = regs::host_bridge;
namespace igd = regs::igd;
namespace mch = regs::mch_bar;

// The power-down handshakes: 3000 polls with a 1000 µs stall after each (about 3 s).
constexpr std::uint32_t kPowerDownPolls = 3000;
constexpr std::uint32_t kPowerDownPollUs = 1000;
constexpr std::uint32_t kSettleUs = 1;

// Graphics control while the device stays: GMS code in, GTT size 2; when it goes: VGA disabled and
// everything of the device cleared.
constexpr std::uint16_t kGmsClear = std::uint16_t(~hb::kGmsCode.Mask);
constexpr std::uint16_t kGttClear = std::uint16_t(~hb::kGttSize.Mask);
constexpr std::uint16_t kGttEnabled = hb::kGttSize.Place(hb::kGttSizeEnabled);
constexpr std::uint16_t kDisabledClear = std::uint16_t(~(hb::kGttSize.Mask | hb::kGmsCode.Mask | hb::kVgaDisable));
static_assert(kGmsClear == 0xFF07 && kGttClear == 0xFCFF && kGttEnabled == 0x0200 && kDisabledClear == 0xFC05);

EFI_STATUS StallUs(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, std::uint32_t us) {
  // Without the board module's stall there is no time to wait with; the polls still end by count.
  if (stall == nullptr) return EFI_NOT_FOUND;
  return stall->Stall(services, stall, us);
}

}  // namespace

EFI_STATUS PollBits(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, std::uint32_t base,
                                  std::uint32_t offset, std::uint32_t mask, std::uint32_t value) {
  const std::uint32_t address = base + offset;
  if ((Mem::Read32(address) & mask) == value) return EFI_SUCCESS;
  // Bound: kPowerDownPolls x kPowerDownPollUs (~3 s); a stall that cannot be timed ends the
  // stalls and the readings run out by count. At expiry the caller reports it and goes on.
  const auto wait = fwlib::PollUntil([address, mask, value] { return (Mem::Read32(address) & mask) == value; },
                                     kPowerDownPolls, kPowerDownPollUs,
                                     [services, stall](std::uint32_t us) { return StallUs(services, stall, us); },
                                     {fwlib::DelayAt::AfterEveryPoll});
  return wait.TimedOut ? EFI_TIMEOUT : EFI_SUCCESS;
}

EFI_STATUS InitIntegratedGraphics(PeiServicesPtr services, AgentPolicyPpi* policy) {
  AgentGraphicsConfig* graphics = policy ? policy->GraphicsConfig : nullptr;
  if (graphics == nullptr) return EFI_INVALID_PARAMETER;
  const std::uint32_t hostBridge = hb::Function(), device = igd::Function();
  // 1
  std::uint32_t hubSize = 0, pegSize = 0, igdSize = 0;
  const std::uint32_t mchBarRegister = AgentCfg::Read(hostBridge, hb::kMchBar);
  const std::uint32_t mchBar = mchBarRegister & ~hb::kBarEnable;
  // A block that is not enabled decodes nothing: its register is not there to ask.
  const bool mchBarDecodes = (mchBarRegister & hb::kBarEnable) != 0;
  const std::uint32_t processorClass = fwlib::ProcessorClass();
  // 2
  AgentCfg::Or(hostBridge, hb::kGraphicsControl, hb::kVgaDisable);
  // 3
  DisplayLocation display = DisplayLocation::None;
  const bool present = AgentCfg::Read(device, igd::kVendorId) != igd::kAbsent;
  // 4, 5: a policy without its PCI Express record keeps no port on for the scan's sake.
  SizeHubPortDevices(&hubSize, &display);
  const std::uint8_t keepPorts = policy->PcieConfig ? policy->PcieConfig->PegKeepPortsEnabled : 0;
  SizePegDevices(services, keepPorts, &display, graphics->PrimaryDisplay, &pegSize);
  // 6
  const std::uint32_t tempBase = graphics->TempMmioBase;
  AgentCfg::Write(device, igd::kRegisterBar, tempBase | igd::kRegisterBar64Bit);
  AgentCfg::Write(device, igd::kRegisterBarHigh, 0u);
  AgentCfg::Or(device, igd::kCommand, igd::kMemoryAndMaster);
  // 7
  const bool keep = IgdKeepEnabled(present, graphics->IgdEnableMode, display, graphics->PrimaryDisplay);
  if (keep) {
    // 8.1
    AgentCfg::And(hostBridge, hb::kGraphicsControl, kGmsClear);
    AgentCfg::Or(hostBridge, hb::kGraphicsControl8, std::uint8_t(graphics->GmsCode << hb::kGmsCode.Shift()));
    AgentCfg::AndThenOr(hostBridge, hb::kGraphicsControl, kGttClear, kGttEnabled);
    // 8.2
    const ByteChange aperture = ApertureChange(graphics->ApertureSize);
    AgentCfg::AndThenOr(device, igd::kApertureControl, aperture.And, aperture.Or);
    // 8.3
    if (graphics->PrimaryDisplay != 0 && display != DisplayLocation::None)
      AgentCfg::Or(hostBridge, hb::kGraphicsControl, hb::kVgaDisable);
    else
      AgentCfg::And(hostBridge, hb::kGraphicsControl, std::uint16_t(~hb::kVgaDisable));
    // 8.4
    SizeDeviceBars(0, igd::kDevice, 0, &igdSize);
    // 8.5
    if (AgentRevisionHasIgdExtra(policy->Revision) && graphics->IgdExtraControl == 1)
      Mem::Or(tempBase, igd::window::kExtraControl, igd::window::kExtraControlBit);
  } else {
    // 9.1: located once for both waits.
    const auto* stall = static_cast<const EFI_PEI_STALL_PPI*>(fwlib::LocatePpiInterface(services, guids::kStallPpiGuid));
    // 9.2: the device is taken down at both ends before it is disabled; without it there is
    // nothing to wait for.
    if (processorClass == fwlib::CpuFamily40650) {
      Mem::Or(tempBase, igd::window::kPowerDown, igd::window::kPowerDownRequest);
      if (present && PollBits(services, stall, tempBase, igd::window::kPowerDown.Offset, igd::window::kPowerDownBusy, 0) != EFI_SUCCESS)
        fwlib::ReportWaitExpired(services, wait_codes::kIgdPowerDown);
      if (mchBarDecodes) {
        Mem::Or(mchBar, mch::kGraphicsWake5F0C, mch::kGraphicsPowerDownRequest);
        fwlib::IgnoreStatus(StallUs(services, stall, kSettleUs));  // a settle time, not a wait for anything
        if (present &&
            PollBits(services, stall, mchBar, mch::kGraphicsWake5F0C.Offset, mch::kGraphicsPowerDownBusy, 0) != EFI_SUCCESS)
          fwlib::ReportWaitExpired(services, wait_codes::kIgdAgentPowerDown);
      }
    }
    // 9.3, 9.4; 9.5 waits for step 11.
    AgentCfg::AndThenOr(hostBridge, hb::kGraphicsControl, kDisabledClear, hb::kVgaDisable);
    graphics->IgdAuxSize = 0;
    graphics->GmsCode = 0;
  }
  // 10: the counts saturate; a wrapped sum would ask for the smallest window.
  const std::uint32_t total = SaturatingAdd(SaturatingAdd(pegSize, igdSize), hubSize);
  // 11
  AgentCfg::And(device, igd::kCommand, std::uint16_t(~igd::kMemoryAndMaster));
  // Each half read before it is written 0, as the sequence has it.
  AgentCfg::Read(device, igd::kRegisterBar);
  AgentCfg::Write(device, igd::kRegisterBar, 0u);
  AgentCfg::Read(device, igd::kRegisterBarHigh);
  AgentCfg::Write(device, igd::kRegisterBarHigh, 0u);
  // 9.5, disabling the device, after its command register and BAR were cleared: a hidden function
  // takes no writes, and the device would keep decoding at the temporary base once enabled again.
  if (!keep) AgentCfg::And(hostBridge, hb::kDeviceEnable8, std::uint8_t(~hb::kEnableIntegratedGraphics));
  // 12: a policy without MiscConfig cannot ask for the size, so it is left as the platform set it.
  if (policy->MiscConfig != nullptr && policy->MiscConfig->MmioSizeFixed == 0) graphics->MmioSize = MmioSizeForTotal(total);
  return EFI_SUCCESS;
}

}  // namespace agent_init
