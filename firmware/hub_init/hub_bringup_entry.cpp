// Entry of HubBringup: what needs no policy. The early root-complex touch, the real-time clock
// after a power loss, the two PPIs for the agent module and the two notifications that run the
// rest.
#include "firmware/hub_init/hub_bringup_entry.h"

#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_notify.h"
#include "firmware/hub_init/hub_services.h"
#include "firmware/include/guids.h"
#include "firmware/platform/buffers.h"

namespace hub_init {
namespace {

using reg::Io;
using reg::Mem;

inline constexpr std::uint16_t kRtcIndex = 0x70;
inline constexpr std::uint16_t kRtcData = 0x71;
inline constexpr std::uint8_t kNmiDisable = 0x80;
inline constexpr std::uint8_t kRtcRegisterA = 0x0A;
inline constexpr std::uint8_t kRtcRegisterB = 0x0B;
inline constexpr std::uint32_t kGeneralControl = 0x3410;  // Rcba; bit 4 makes the RTC index readable
inline constexpr std::uint16_t kRtcPowerLost = 1u << 2;   // 0:31.0 + 0xA4

constexpr UINTN kPpiEndOfList = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
constexpr UINTN kNotifyEndOfList = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

constexpr EFI_PEI_PPI_DESCRIPTOR kHubInitPpiDescriptor = {kPpiEndOfList, &guids::kHubInitPpiGuid, &kHubInitPpi};
constexpr EFI_PEI_NOTIFY_DESCRIPTOR kHubPolicyNotify = {kNotifyEndOfList, &guids::kHubPolicyPpiGuid, OnHubPolicy};
constexpr EFI_PEI_NOTIFY_DESCRIPTOR kEndOfPeiNotify = {kNotifyEndOfList, &guids::kEndOfPeiPhasePpiGuid, OnHubEndOfPei};

// One RTC register: select it (keeping the NMI-disable bit as it was) and change its data.
struct RtcStep {
  std::uint8_t Index;
  std::uint8_t AndMask;
  std::uint8_t OrValue;
};
// Divider chain held in reset, then SET to freeze updates, then the divider running with the
// normal time base, then updates free again.
inline constexpr RtcStep kRtcRestart[] = {
    {kRtcRegisterA, 0xEF, 0x60},
    {kRtcRegisterB, 0xFF, 0x80},
    {kRtcRegisterA, 0xAF, 0x20},
    {kRtcRegisterB, 0x7F, 0x00},
};

void EarlyHubSetup(std::uint32_t rcba) {
  Mem::Write16(rcba + 0x3424, 0x0010);
  Mem::Or32(rcba + 0x3428, 0x00000001);

  if ((WinCfg::Read16(Lpc(0xA4)) & kRtcPowerLost) != 0) {
    Mem::Or32(rcba + kGeneralControl, 1u << 4);
    Mem::Read32(rcba + kGeneralControl);
    const std::uint8_t nmi = Io::Read8(kRtcIndex) & kNmiDisable;
    Mem::And32(rcba + kGeneralControl, ~(1u << 4));
    Mem::Read32(rcba + kGeneralControl);
    for (const RtcStep& step : kRtcRestart) {
      Io::Write8(kRtcIndex, static_cast<std::uint8_t>(nmi | step.Index));
      Io::AndThenOr8(kRtcData, step.AndMask, step.OrValue);
    }
  }

  Mem::Write32(rcba + 0x3310, 0x00000010);
}

// Pool that the caller may use only when the allocation succeeded; zero-filled.
void* AllocateZeroed(PeiServicesPtr services, std::uint32_t size) {
  void* buffer = nullptr;
  if (EFI_ERROR((*services)->AllocatePool(services, size, &buffer)) || buffer == nullptr) return nullptr;
  return fwlib::ZeroBuffer(buffer, size);
}

}  // namespace
}  // namespace hub_init

extern "C" EFI_STATUS HubBringupEntry(EFI_PEI_FILE_HANDLE, PeiServicesPtr services) {
  using namespace hub_init;
  EarlyHubSetup(RcbaFromConfig());

  auto* descriptor = static_cast<EFI_PEI_PPI_DESCRIPTOR*>(AllocateZeroed(services, sizeof(EFI_PEI_PPI_DESCRIPTOR)));
  if (descriptor == nullptr) return EFI_OUT_OF_RESOURCES;
  auto* map = static_cast<DmiTcVcMapPpi*>(AllocateZeroed(services, sizeof(DmiTcVcMapPpi)));
  if (map == nullptr) return EFI_OUT_OF_RESOURCES;  // the descriptor stays allocated: pool is never freed

  fwlib::CopyBuffer(map, &kDefaultDmiTcVcMap, sizeof(DmiTcVcMapPpi));
  descriptor->Flags = kPpiEndOfList;
  descriptor->Guid = &guids::kDmiTcVcMapPpiGuid;
  descriptor->Ppi = map;

  (*services)->InstallPpi(services, descriptor);
  (*services)->InstallPpi(services, &kHubInitPpiDescriptor);
  (*services)->NotifyPpi(services, &kHubPolicyNotify);
  return (*services)->NotifyPpi(services, &kEndOfPeiNotify);
}
