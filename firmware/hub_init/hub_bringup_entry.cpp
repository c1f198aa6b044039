// Entry of HubBringup: what needs no policy. The early root-complex touch, the real-time clock
// after a power loss, the two PPIs for the agent module and the two notifications that run the
// rest.
#include "firmware/hub_init/hub_bringup_entry.h"

#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_notify.h"
#include "firmware/hub_init/hub_services.h"
#include "firmware/include/guids.h"
#include "firmware/platform/buffers.h"
#include "firmware/platform/registers/legacy.h"

namespace hub_init {
namespace {

using reg::Io;
using reg::Mem;

namespace legacy = regs::legacy;

constexpr UINTN kPpiEndOfList = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
constexpr UINTN kNotifyEndOfList = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

constexpr EFI_PEI_PPI_DESCRIPTOR kHubInitPpiDescriptor = {kPpiEndOfList, &guids::kHubInitPpiGuid, &kHubInitPpi};
constexpr EFI_PEI_NOTIFY_DESCRIPTOR kHubPolicyNotify = {kNotifyEndOfList, &guids::kHubPolicyPpiGuid, OnHubPolicy};
constexpr EFI_PEI_NOTIFY_DESCRIPTOR kEndOfPeiNotify = {kNotifyEndOfList, &guids::kEndOfPeiPhasePpiGuid, OnHubEndOfPei};

// Divider chain held in reset, then SET to freeze updates, then the divider running with the
// normal time base, then updates free again. CMOS registers by number, applied through the CMOS
// bus below.
constexpr fwlib::RegisterRow kRtcRestart[] = {
    fwlib::AndThenOrRow(8, legacy::kRtcRegisterA, 0xEF, 0x60),
    fwlib::AndThenOrRow(8, legacy::kRtcRegisterB, 0xFF, 0x80),
    fwlib::AndThenOrRow(8, legacy::kRtcRegisterA, 0xAF, 0x20),
    fwlib::AndThenOrRow(8, legacy::kRtcRegisterB, 0x7F, 0x00),
};

// CMOS as a bus: each access selects its register (with the NMI-disable bit the index held when
// the step began, which this bus carries in the address) and then reads or writes the data port.
// A read-modify-write selects once for the read and once for the write, as two accesses do.
struct CmosBus {
  using Address = std::uint16_t;  // NMI-disable bit | register
  template <class T>
  static T Read(Address a) {
    Io::Write8(legacy::kCmosIndexPort, static_cast<std::uint8_t>(a));
    return Io::Read8(legacy::kCmosDataPort);
  }
  template <class T>
  static void Write(Address a, T value) {
    Io::Write8(legacy::kCmosDataPort, static_cast<std::uint8_t>(value));
    static_cast<void>(a);  // selected by the read of the read-modify-write
  }
};
using Cmos = reg::Verbs<CmosBus>;
constexpr bool OnlyReadModifyWrites(fwlib::RegisterRows rows) {
  for (std::uint32_t i = 0; i < rows.Count; ++i)
    if (rows.Rows[i].Op != fwlib::RowOp::AndThenOr) return false;
  return true;
}
static_assert(OnlyReadModifyWrites(kRtcRestart), "a plain write through CmosBus would not select its register");

// The RTC index becomes readable only while general control bit 4 is set; the read-backs push the
// posted writes out before the index is read and after the bit is cleared again.
constexpr fwlib::RegisterRow kOpenRtcIndex[] = {
    fwlib::OrRow(rcba::kGeneralControl, rcba::kRtcIndexReadable),
    fwlib::ReadRow(rcba::kGeneralControl),
};
constexpr fwlib::RegisterRow kCloseRtcIndex[] = {
    fwlib::AndRow(rcba::kGeneralControl, ~rcba::kRtcIndexReadable),
    fwlib::ReadRow(rcba::kGeneralControl),
};
constexpr std::uint8_t kAnySeries = 0;

void EarlyHubSetup(std::uint32_t rcbaBase) {
  Mem::Write(rcbaBase, rcba::kClockGating3424, std::uint16_t{0x0010});
  Mem::Or(rcbaBase, rcba::kResetControl, 0x00000001u);

  if ((WinCfg::Read(lpc::Function(), lpc::kGenPmCon3) & lpc::kGenPmCon3RtcPowerLost) != 0) {
    fwlib::ApplyRows<Mem>(kOpenRtcIndex, rcbaBase, kAnySeries);
    const std::uint8_t nmi = Io::Read8(legacy::kCmosIndexPort) & legacy::kCmosNmiMask;
    fwlib::ApplyRows<Mem>(kCloseRtcIndex, rcbaBase, kAnySeries);
    fwlib::ApplyRows<Cmos>(kRtcRestart, nmi, kAnySeries);
  }

  Mem::Write(rcbaBase, rcba::kMiscControl3310, 0x00000010u);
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

  // Not examined: the agent module relies on the dispatch order, not on these results.
  fwlib::IgnoreStatus((*services)->InstallPpi(services, descriptor));
  fwlib::IgnoreStatus((*services)->InstallPpi(services, &kHubInitPpiDescriptor));
  fwlib::IgnoreStatus((*services)->NotifyPpi(services, &kHubPolicyNotify));
  return (*services)->NotifyPpi(services, &kEndOfPeiNotify);
}
