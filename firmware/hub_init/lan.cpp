// LAN step: reconciles the hub's integrated LAN controller with the policy. The hub only applies a
// change of the LAN-disable bit at the next platform reset, so a change that matters is followed
// by a reset through the outside reset service; the next boot then finds the bit as wanted.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/include/guids.h"
#include "firmware/include/hub_reset_ppi.h"

namespace hub_init {
namespace {

using reg::Mem;

// Root-complex registers, offsets from the policy's Rcba.
inline constexpr std::uint32_t kLanControl = 0x3414;  // 8-bit, bit 5 = LAN controller disabled
inline constexpr std::uint8_t kLanDisabled = 0x20;
inline constexpr std::uint32_t kResetPending = 0x3420;  // 8-bit, bit 7
inline constexpr std::uint8_t kResetPendingBit = 0x80;
inline constexpr std::uint32_t kResetControl = 0x3428;  // 32-bit, bit 1 selects the warm reset
inline constexpr std::uint32_t kResetWarmSelect = 1u << 1;

// Flash descriptor, through the root-complex block: status, and the observability pair that
// returns the descriptor dword the select register names.
inline constexpr std::uint32_t kFlashStatus = 0x3804;  // 16-bit, bit 14 = descriptor valid
inline constexpr std::uint16_t kDescriptorValid = 1u << 14;
inline constexpr std::uint32_t kDescriptorSelect = 0x38B0;
inline constexpr std::uint32_t kDescriptorData = 0x38B4;
inline constexpr std::uint32_t kDescriptorSignature = 0x0FF0A55A;  // descriptor word 0
inline constexpr std::uint32_t kLanRegion = 0x3860;                // 32-bit, the LAN's flash region
inline constexpr std::uint32_t kNoRegion = 0x00007FFF;

// LAN controller, config Bus:25.0.
inline constexpr std::uint32_t kLanDevice = 25;
inline constexpr std::uint32_t kLanCommand = 0x04;
inline constexpr std::uint32_t kLanBar = 0x10;
inline constexpr std::uint16_t kMemoryDecode = 0x0002;
// In the controller's memory window: bit 15 of this word says that disabling the controller must
// be followed by a platform reset.
inline constexpr std::uint32_t kLanWindowAlign = 0xFFFF8000;
inline constexpr std::uint32_t kLanResetWord = 0x5B54;
inline constexpr std::uint16_t kLanNeedsReset = 0x8000;

constexpr std::uint32_t Lan(std::uint32_t reg, std::uint32_t bus) { return pci::Offset(bus, kLanDevice, 0, reg); }

// The flash holds a descriptor with a region for the LAN controller.
bool LanRegionPresent(std::uint32_t rcba) {
  if ((Mem::Read16(rcba + kFlashStatus) & kDescriptorValid) == 0) return false;
  Mem::AndThenOr32(rcba + kDescriptorSelect, 0xFFFF8003, 0);  // descriptor word 0
  if (Mem::Read32(rcba + kDescriptorData) != kDescriptorSignature) return false;
  return Mem::Read32(rcba + kLanRegion) != kNoRegion;
}

// Asks the controller, through the temporary window, whether turning it off needs a reset. Its
// own window and command register are put back as they were.
bool DisableNeedsReset(std::uint32_t bus, std::uint32_t tempBase) {
  const std::uint32_t savedBar = WinCfg::Read32(Lan(kLanBar, bus));
  const std::uint16_t savedCommand = WinCfg::Read16(Lan(kLanCommand, bus));
  WinCfg::Write32(Lan(kLanBar, bus), tempBase);
  WinCfg::Or16(Lan(kLanCommand, bus), kMemoryDecode);
  const std::uint32_t window = WinCfg::Read32(Lan(kLanBar, bus));
  bool needsReset = false;
  if (window != 0xFFFFFFFF)
    needsReset = (Mem::Read16((window & kLanWindowAlign) + kLanResetWord) & kLanNeedsReset) != 0;
  WinCfg::Write16(Lan(kLanCommand, bus), savedCommand);
  WinCfg::Write32(Lan(kLanBar, bus), savedBar);
  return needsReset;
}

// Never calls through a service that is not there. Without it the register change stays as
// written and takes effect at whatever platform reset comes next.
void RequestReset(const HubResetPpi* reset, UINT32 type) {
  if (reset != nullptr && reset->Reset != nullptr) reset->Reset(reset, type);
}

}  // namespace

EFI_STATUS LanStep(PeiServicesPtr services, const HubPolicyPpi* policy) {
  if (policy->LanConfig == nullptr) return EFI_SUCCESS;
  const std::uint32_t rcba = policy->Rcba;
  const std::uint32_t bus = policy->BusNumber;

  const bool disabled = (Mem::Read8(rcba + kLanControl) & kLanDisabled) != 0;
  const bool regionPresent = LanRegionPresent(rcba);
  const bool wanted = policy->LanConfig->Enable != 0;
  if (disabled != wanted) return EFI_SUCCESS;  // the bit already says what the policy wants

  void* found = nullptr;
  if (EFI_ERROR((*services)->LocatePpi(services, &guids::kHubResetPpiGuid, 0, nullptr, &found))) found = nullptr;
  const auto* reset = static_cast<const HubResetPpi*>(found);

  // A reset the hub already asks for comes first; nothing is changed before it.
  if ((Mem::Read8(rcba + kResetPending) & kResetPendingBit) != 0) {
    RequestReset(reset, kHubResetLanCold);
    return EFI_SUCCESS;
  }

  bool resetNeeded = false;
  if (wanted) {
    // Without a flash region the controller has nothing to run from: it stays off.
    if (regionPresent) {
      Mem::And8(rcba + kLanControl, static_cast<std::uint8_t>(~kLanDisabled));
      resetNeeded = true;
    }
  } else {
    const std::uint32_t tempBase = policy->BoardData != nullptr ? policy->BoardData->TempMmioBase : 0;
    if (regionPresent) resetNeeded = DisableNeedsReset(bus, tempBase);
    Mem::Or8(rcba + kLanControl, kLanDisabled);
  }
  Mem::Read8(rcba + kLanControl);

  if (resetNeeded) {
    const bool ecPresent = policy->BoardData != nullptr && policy->BoardData->EcPresent != 0;
    const UINT32 type = (Mem::Read32(rcba + kResetControl) & kResetWarmSelect) != 0
                            ? kHubResetLanWarm
                            : (ecPresent ? kHubResetLanGlobal : kHubResetLanCold);
    RequestReset(reset, type);
  }
  // Reached when the service returned, or when there is none.
  return EFI_SUCCESS;
}

}  // namespace hub_init
