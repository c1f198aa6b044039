// LAN step: reconciles the hub's integrated LAN controller with the policy. The hub only applies a
// change of the LAN-disable bit at the next platform reset, so a change that matters is followed
// by a reset through the outside reset service; the next boot then finds the bit as wanted.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/include/guids.h"
#include "firmware/include/hub_reset_ppi.h"
#include "firmware/platform/registers/hub_functions.h"

namespace hub_init {
namespace {

using reg::Mem;
namespace lan = regs::lan;

// The flash holds a descriptor with a region for the LAN controller.
bool LanRegionPresent(std::uint32_t base) {
  if ((Mem::Read(base, rcba::kFlashStatus) & rcba::kDescriptorValid) == 0) return false;
  Mem::AndThenOr(base, rcba::kDescriptorSelect, rcba::kDescriptorSelectKeep, 0u);  // descriptor word 0
  if (Mem::Read(base, rcba::kDescriptorData) != rcba::kDescriptorSignature) return false;
  return Mem::Read(base, rcba::kLanFlashRegion) != rcba::kNoFlashRegion;
}

// Asks the controller, through the temporary window, whether turning it off needs a reset. Its
// own window and command register are put back as they were.
bool DisableNeedsReset(std::uint32_t bus, std::uint32_t tempBase) {
  const std::uint32_t f = lan::Function(bus);
  bool needsReset = false;
  WinCfg::WhileChanged(WinCfg::At(f, lan::kBar), WinCfg::Change<std::uint32_t>{0, tempBase}, [&] {
    WinCfg::WhileChanged(WinCfg::At(f, lan::kCommand), WinCfg::Change<std::uint16_t>{0xFFFF, lan::kMemoryDecode}, [&] {
      const std::uint32_t window = WinCfg::Read(f, lan::kBar);
      if (window != 0xFFFFFFFF)
        needsReset = (Mem::Read(window & lan::kWindowAlign, lan::kResetWord) & lan::kNeedsReset) != 0;
    });
  });
  return needsReset;
}

// Never calls through a service that is not there. Without it the register change stays as
// written and takes effect at whatever platform reset comes next.
void RequestReset(const HubResetPpi* reset, std::uint32_t type) {
  // A service that returns instead of resetting leaves the change for the next reset.
  if (reset != nullptr && reset->Reset != nullptr) fwlib::IgnoreStatus(reset->Reset(reset, type));
}

}  // namespace

EFI_STATUS LanStep(PeiServicesPtr services, const HubPolicyPpi* policy) {
  if (policy->LanConfig == nullptr) return EFI_SUCCESS;
  const std::uint32_t base = policy->Rcba;
  const std::uint32_t bus = policy->BusNumber;

  const bool disabled = (Mem::Read(base, rcba::kLanControl) & rcba::kLanDisabled) != 0;
  const bool regionPresent = LanRegionPresent(base);
  const bool wanted = policy->LanConfig->Enable != 0;
  if (disabled != wanted) return EFI_SUCCESS;  // the bit already says what the policy wants

  void* found = nullptr;
  if (EFI_ERROR((*services)->LocatePpi(services, &guids::kHubResetPpiGuid, 0, nullptr, &found))) found = nullptr;
  const auto* reset = static_cast<const HubResetPpi*>(found);

  // A reset the hub already asks for comes first; nothing is changed before it.
  if ((Mem::Read(base, rcba::kResetPending) & rcba::kResetPendingBit) != 0) {
    RequestReset(reset, kHubResetLanCold);
    return EFI_SUCCESS;
  }

  bool resetNeeded = false;
  if (wanted) {
    // Without a flash region the controller has nothing to run from: it stays off.
    if (regionPresent) {
      Mem::And(base, rcba::kLanControl, static_cast<std::uint8_t>(~rcba::kLanDisabled));
      resetNeeded = true;
    }
  } else {
    const std::uint32_t tempBase = policy->BoardData != nullptr ? policy->BoardData->TempMmioBase : 0;
    if (regionPresent) resetNeeded = DisableNeedsReset(bus, tempBase);
    Mem::Or(base, rcba::kLanControl, rcba::kLanDisabled);
  }
  static_cast<void>(Mem::Read(base, rcba::kLanControl));  // pushes the write out

  if (resetNeeded) {
    const bool ecPresent = policy->BoardData != nullptr && policy->BoardData->EcPresent != 0;
    const std::uint32_t type = (Mem::Read(base, rcba::kResetControl) & rcba::kResetWarmSelect) != 0
                            ? kHubResetLanWarm
                            : (ecPresent ? kHubResetLanGlobal : kHubResetLanCold);
    RequestReset(reset, type);
  }
  // Reached when the service returned, or when there is none.
  return EFI_SUCCESS;
}

}  // namespace hub_init
