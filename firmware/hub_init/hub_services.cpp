// HubInitPpi: USB initialisation on request, the hub end of the DMI channels and link speed, and
// the strap data word. Each service finds Rcba from the hardware, so it works whether or not the
// policy has been applied yet.
#include "firmware/hub_init/hub_services.h"

#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/include/guids.h"
#include "firmware/include/hub_usb_policy_ppi.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/wait_report.h"
#include "firmware/platform/pei_services.h"

namespace hub_init {
namespace {

using reg::Mem;

// Bound of the negotiation wait of each enabled channel: 1,000 polls 100 us apart (100 ms), where
// a working link negotiates within microseconds. At expiry the channel's error code is reported
// (wait_codes::kDmiChannel, instance = channel), the remaining channels are still waited for and
// ProgramDmiChannels returns EFI_TIMEOUT.
inline constexpr std::uint32_t kChannelPolls = 1000;
inline constexpr std::uint32_t kChannelPollIntervalUs = 100;
static_assert(sizeof(rcba::kDmiChannelControl) / sizeof(rcba::kDmiChannelControl[0]) == kDmiChannels);
static_assert(sizeof(rcba::kDmiChannelStatus) / sizeof(rcba::kDmiChannelStatus[0]) == kDmiChannels);

}  // namespace

constexpr HubInitPpi kHubInitPpi = {InitUsb, ProgramDmiChannels, RaiseDmiLinkSpeed, AccessStrapData};

EFI_STATUS InitUsb(PeiServicesPtr services) {
  void* found = nullptr;
  const EFI_STATUS status = (*services)->LocatePpi(services, &guids::kHubUsbPolicyPpiGuid, 0, nullptr, &found);
  if (EFI_ERROR(status)) return status;
  if (found == nullptr) return EFI_NOT_FOUND;
  const auto* usbPolicy = static_cast<const HubUsbPolicyPpi*>(found);
  return UsbCommonEntry(usbPolicy->UsbConfig, usbPolicy->EhciTempMmioBase, usbPolicy->XhciTempMmioBase,
                        usbPolicy->Revision);
}

EFI_STATUS ProgramDmiChannels(PeiServicesPtr services) {
  void* found = nullptr;
  const EFI_STATUS located = (*services)->LocatePpi(services, &guids::kDmiTcVcMapPpiGuid, 0, nullptr, &found);
  if (EFI_ERROR(located)) return located;
  if (found == nullptr) return EFI_NOT_FOUND;
  const auto* map = static_cast<const DmiTcVcMapPpi*>(found);
  const std::uint32_t base = RcbaFromConfig();

  const bool channel2 = map->Channel[2].ChannelEnable == kDmiChannelEnabled;
  Mem::AndThenOr(base, rcba::kDmiControl, 0xFF0FFFFFu, 0x00200000u | (channel2 ? 0x000A0000u : 0u));
  static_cast<void>(Mem::Read(base, rcba::kDmiControl));  // pushes the write out

  std::uint8_t classes[kDmiChannels] = {0, 0, 0, 0};
  for (std::uint32_t t = 0; t < kDmiTrafficClasses; ++t) {
    // The agent side edits this record; a class mapped past the last channel is carried by none
    // rather than written past the bitmaps.
    if (map->TcChannel[t] < kDmiChannels) classes[map->TcChannel[t]] |= static_cast<std::uint8_t>(1u << t);
  }

  for (std::uint32_t c = 0; c < kDmiChannels; ++c) {
    if (map->Channel[c].ChannelEnable != kDmiChannelEnabled) continue;
    const std::uint32_t value = 0x80000000u | static_cast<std::uint32_t>(map->Channel[c].ChannelId & 0xF) << 24 | classes[c];
    Mem::AndThenOr(base, rcba::kDmiChannelControl[c], 0xF0FFFF01u, value);
    if (c == 1 || c == 2) static_cast<void>(Mem::Read(base, rcba::kDmiChannelControl[c]));  // pushes it out
  }

  Mem::Or(base, rcba::kDmiControl, 0x80000000u);
  static_cast<void>(Mem::Read(base, rcba::kDmiControl));

  EFI_STATUS result = EFI_SUCCESS;
  for (std::uint32_t c = 0; c < kDmiChannels; ++c) {
    if (map->Channel[c].ChannelEnable != kDmiChannelEnabled) continue;
    const std::uint32_t status = Mem::At(base, rcba::kDmiChannelStatus[c]);
    // Bound: kChannelPolls x kChannelPollIntervalUs (see there).
    const auto wait = fwlib::PollUntil([status] { return (Mem::Read16(status) & rcba::kDmiChannelNegotiating) == 0; },
                                       kChannelPolls, kChannelPollIntervalUs, DelayUs);
    if (wait.TimedOut) {
      fwlib::ReportWaitExpired(nullptr, wait_codes::kDmiChannel, c);
      result = EFI_TIMEOUT;
    }
  }
  return result;
}

void RaiseDmiLinkSpeed(PeiServicesPtr) {
  if (Series() != fwlib::HubSeries8C) return;
  const std::uint32_t base = RcbaFromConfig();
  if (Mem::ReadField(base, rcba::kDmiLinkCapability, rcba::kDmiMaxLinkSpeed) == 2)
    Mem::AndThenOr(base, rcba::kDmiLinkControl2, std::uint8_t{0xF0}, std::uint8_t{0x02});
}

EFI_STATUS AccessStrapData(PeiServicesPtr, UINT32 operation, UINT16* data) {
  if ((operation == kStrapDataGet || operation == kStrapDataSet) && data == nullptr) return EFI_INVALID_PARAMETER;
  const std::uint32_t base = RcbaFromConfig();
  switch (operation) {
    case kStrapDataGet:
      *data = (Mem::Read(base, rcba::kStrapValid) & 0x01) != 0 ? Mem::Read(base, rcba::kStrapData) : 0;
      break;
    case kStrapDataSet:
      Mem::Write(base, rcba::kStrapData, std::uint16_t{*data});
      Mem::Or(base, rcba::kStrapValid, std::uint8_t{0x01});
      Mem::Or(base, rcba::kStrapLock, std::uint8_t{0x01});
      break;
    case kStrapDataLock:
      Mem::Or(base, rcba::kStrapLock, std::uint8_t{0x01});
      break;
    default:
      break;  // an unknown operation changes nothing
  }
  return EFI_SUCCESS;
}

}  // namespace hub_init
