// Lane programming: first the management controller is asked which init table it holds; a
// controller that holds a different one than this module gets ours through MgmtInitTableHob and
// the lanes wait for the next boot, when the later phase has brought it up to date. Then the fixed
// settings and the lane tables L1 to L4 of the hub's class group.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_identification.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/hub_init/lane_tables.h"
#include "firmware/hub_init/mgmt_init_tables.h"
#include "firmware/hub_init/sideband.h"
#include "firmware/include/guids.h"
#include "firmware/include/mgmt_init_table_hob.h"
#include "firmware/platform/buffers.h"

namespace hub_init {
namespace {

using reg::Mem;
namespace lt = lane_tables;

// Management-controller interface 0:22.0, reached through the I/O-port mechanism.
inline constexpr std::uint32_t kMgmtStatus = Mgmt(0x40);
inline constexpr std::uint32_t kMgmtRequest = Mgmt(0x4C);
inline constexpr std::uint32_t kMgmtTableId = Mgmt(0x68);
inline constexpr std::uint32_t kMgmtAskTable = 0x70000001;
inline constexpr std::uint32_t kMgmtRelease = 0x70000000;
inline constexpr std::uint32_t kMgmtReady = 0x7;  // status bits 31:28
// The controller gets 100,000 passes of a 1 us delay and one status read (about 100 ms): the
// handshake's own budget. At expiry: no identifier comparison and no release write; the lanes are
// programmed as if the identifiers matched.
inline constexpr std::uint32_t kMgmtWaitPasses = 100000;

EFI_STATUS WaitForMgmtController() {
  // Counted exactly as the controller's budget is defined: the pass that brings the counter to 0
  // ends the wait as a time-out, whatever it read.
  for (std::uint32_t counter = kMgmtWaitPasses;;) {
    DelayUs(1);
    const std::uint32_t status = PortCfg::Read32(kMgmtStatus);
    if (--counter == 0) return EFI_TIMEOUT;
    if ((status >> 28) == kMgmtReady) return EFI_SUCCESS;
  }
}

// Keeps the first error of a run of operations.
void Note(EFI_STATUS& kept, EFI_STATUS status) {
  if (EFI_ERROR(status) && !EFI_ERROR(kept)) kept = status;
}

// L4: one row, selected by bits 18:16 of the lane-select dword when bit 19 is set.
bool L4RowApplies(std::uint8_t series, std::uint32_t row, std::uint8_t strap) {
  if (series == fwlib::HubSeries9C) return row < lt::kL4Classes4To6.kCount;
  if (series == fwlib::HubSeries8C) {
    if (row == 0) return (strap & 0x03) == 0x01;
    if (row == 1) return (strap & 0x0C) == 0x04;
    return row < lt::kL4Classes0To3.kCount;
  }
  return false;
}

}  // namespace

EFI_STATUS LaneProgramming(PeiServicesPtr services, const HubPolicyPpi* policy) {
  const std::uint32_t rcba = policy->Rcba;
  const std::uint8_t series = Series();
  const ClassGroup group = GroupOf(HubStepping());
  const MgmtInitTableRef table = MgmtInitTableFor(group);

  EFI_BOOT_MODE bootMode = BOOT_WITH_FULL_CONFIGURATION;
  EFI_STATUS status = (*services)->GetBootMode(services, &bootMode);
  if (EFI_ERROR(status) || bootMode != BOOT_ON_S3_RESUME) {
    // On S3 resume the controller is not asked and no HOB is made; the lanes are programmed.
    MgmtInitTableHob* hob = nullptr;
    status = (*services)->CreateHob(services, EFI_HOB_TYPE_GUID_EXTENSION, sizeof(MgmtInitTableHob),
                                    reinterpret_cast<void**>(&hob));
    const bool haveHob = !EFI_ERROR(status) && hob != nullptr;
    if (haveHob) {
      hob->Header.Name = guids::kMgmtInitTableHobGuid;
      hob->TableLength = table.Size;
      hob->Mismatch = 0;
    }

    PortCfg::Write32(kMgmtRequest, kMgmtAskTable);
    const EFI_STATUS wait = WaitForMgmtController();
    if (EFI_ERROR(wait) || !EFI_ERROR(status)) status = wait;

    if (haveHob && !EFI_ERROR(wait)) {
      const std::uint32_t held = PortCfg::Read32(kMgmtTableId);
      PortCfg::Write32(kMgmtRequest, kMgmtRelease);
      if (table.Bytes != nullptr && held != table.Identifier) {
        hob->Mismatch = 1;
        const std::uint32_t size = table.Size <= kMgmtInitTableMaxBytes ? table.Size : kMgmtInitTableMaxBytes;
        fwlib::CopyBuffer(hob->Table, table.Bytes, size);
        return EFI_SUCCESS;  // lanes stay as they are until the controller holds our table
      }
    }
  }

  // Fixed settings.
  Mem::Write32(rcba + 0x2088, 0x00109000);
  Mem::Or32(rcba + 0x20AC, 1u << 30);
  if (series == fwlib::HubSeries8C) {
    Mem::Write8(rcba + 0x2340, 0x1B);
    Mem::AndThenOr32(rcba + 0x2340, 0xFF00FFFF, 0x003A0000);
    Mem::Write32(rcba + 0x2324, 0x00854C74);
  }

  const std::uint8_t strap = ReadStrapByte();
  const std::uint32_t laneSelect = WinCfg::Read32(kLaneSelectRegister);

  EFI_STATUS sideband = EFI_SUCCESS;
  bool sidebandRan = false;
  if (group != ClassGroup::None) {
    const auto g = static_cast<unsigned>(group);
    sidebandRan = true;
    if (series == fwlib::HubSeries8C && group == ClassGroup::Class0) Note(sideband, ApplyLaneRows(rcba, lt::kL1.View(), nullptr));
    Note(sideband, ApplyLaneRows(rcba, lt::kL2[g], nullptr));

    const LaneFilter l3 = series == fwlib::HubSeries9C ? LaneFilter{lt::kL3Conditions9C, 2, strap}
                                                        : LaneFilter{lt::kL3Conditions8C, 2, strap};
    Note(sideband, ApplyLaneRows(rcba, lt::kL3[g], &l3));

    if ((laneSelect & (1u << 19)) != 0) {
      const std::uint32_t row = (laneSelect >> 16) & 0x7;
      if (L4RowApplies(series, row, strap)) Note(sideband, ApplyLaneRows(rcba, {&lt::kL4[g].Rows[row], 1}, nullptr));
    }
  }

  if (series == fwlib::HubSeries9C) {
    for (std::uint32_t port = 0; port < fwlib::RootPortCountOf(series); ++port) {
      WinCfg::Or32(RootPort(port, 0x110), 0x000031C1);
      WinCfg::Or32(RootPort(port, 0x104), 0x0017D010);
    }
  }

  WinCfg::AndThenOr32(Xhci(0xB0), 0xFFFFFF7F, 0x00010000);

  if (series == fwlib::HubSeries9C) {
    Mem::Write16(rcba + 0x260C, 0x0010);
    sidebandRan = true;
    Note(sideband, SidebandAndThenOr(rcba, 0xEC000106, 0xFFFFCEFF, 0x00003100));
  }

  // The step's status is that of its sideband work when there was some (an error on any row is
  // kept, later rows notwithstanding), else that of the handshake.
  return sidebandRan ? sideband : status;
}

}  // namespace hub_init
