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
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/buffers.h"
#include "firmware/platform/registers/hub_functions.h"
#include "firmware/platform/registers/xhci.h"
#include "firmware/platform/wait_report.h"

namespace hub_init {
namespace {

using reg::Mem;
namespace lt = lane_tables;

// Management-controller interface 0:22.0, reached through the I/O-port mechanism.
namespace mgmt = regs::mgmt;
inline constexpr std::uint32_t kMgmt = mgmt::Interface(0);
// The controller gets 100,000 passes of a 1 us delay and one status read (about 100 ms): the
// handshake's own budget. At expiry: wait_codes::kMgmtReady is reported, no identifier comparison
// and no release write; the lanes are programmed as if the identifiers matched.
inline constexpr std::uint32_t kMgmtWaitPasses = 100000;
inline constexpr std::uint32_t kMgmtWaitDelayUs = 1;

[[nodiscard]] EFI_STATUS WaitForMgmtController() {
  // Bound: kMgmtWaitPasses (see there), the delay before each read. Counted as the controller's
  // budget is defined: the pass that uses up the counter ends the wait as a time-out, whatever it
  // read.
  const auto wait = fwlib::PollUntil(
      [] { return mgmt::kStatusState.Of(PortCfg::Read(kMgmt, mgmt::kStatus)) == mgmt::kStatusReady; },
      kMgmtWaitPasses, kMgmtWaitDelayUs, DelayUs,
      {.Delay = fwlib::DelayAt::BeforeEveryPoll, .LastPollDecides = false});
  if (!wait.TimedOut) return EFI_SUCCESS;
  fwlib::ReportWaitExpired(nullptr, wait_codes::kMgmtReady);
  return EFI_TIMEOUT;
}

// The fixed lane and clock settings before the tables, at Rcba.
constexpr fwlib::RegisterRow kFixedSettings[] = {
    fwlib::WriteRow(rcba::kLaneSetting2088, 0x00109000),
    fwlib::OrRow(rcba::kLaneSetting20AC, 1u << 30),
    fwlib::WriteRow(rcba::kLaneSetting2340Low, 0x1B, fwlib::RowWhen::Series8C),
    fwlib::AndThenOrRow(rcba::kLaneSetting2340, 0xFF00FFFF, 0x003A0000, fwlib::RowWhen::Series8C),
    fwlib::WriteRow(rcba::kLaneSetting2324, 0x00854C74, fwlib::RowWhen::Series8C),
};
// Series 2: every root port, after the tables.
constexpr fwlib::RegisterRow kRootPortSettings9C[] = {
    fwlib::OrRow(rp::kConfig110, 0x000031C1),
    fwlib::OrRow(rp::kConfig104, 0x0017D010),
};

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
  const std::uint32_t base = policy->Rcba;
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

    PortCfg::Write(kMgmt, mgmt::kRequest, mgmt::kAskTable);
    const EFI_STATUS wait = WaitForMgmtController();
    if (EFI_ERROR(wait) || !EFI_ERROR(status)) status = wait;

    if (haveHob && !EFI_ERROR(wait)) {
      const std::uint32_t held = PortCfg::Read(kMgmt, mgmt::kTableId);
      PortCfg::Write(kMgmt, mgmt::kRequest, mgmt::kRelease);
      if (table.Bytes != nullptr && held != table.Identifier) {
        hob->Mismatch = 1;
        const std::uint32_t size = table.Size <= kMgmtInitTableMaxBytes ? table.Size : kMgmtInitTableMaxBytes;
        fwlib::CopyBuffer(hob->Table, table.Bytes, size);
        return EFI_SUCCESS;  // lanes stay as they are until the controller holds our table
      }
    }
  }

  // Fixed settings.
  fwlib::ApplyRows<Mem>(kFixedSettings, base, series);

  const std::uint8_t strap = ReadStrapByte();
  const std::uint32_t laneSelect = WinCfg::Read(rp::Port(0), rp::kLaneSelect);

  EFI_STATUS sideband = EFI_SUCCESS;
  bool sidebandRan = false;
  if (group != ClassGroup::None) {
    const auto g = static_cast<unsigned>(group);
    sidebandRan = true;
    if (series == fwlib::HubSeries8C && group == ClassGroup::Class0) Note(sideband, ApplyLaneRows(base, lt::kL1.View(), nullptr));
    Note(sideband, ApplyLaneRows(base, lt::kL2[g], nullptr));

    const LaneFilter l3 = series == fwlib::HubSeries9C ? LaneFilter{lt::kL3Conditions9C, 2, strap}
                                                        : LaneFilter{lt::kL3Conditions8C, 2, strap};
    Note(sideband, ApplyLaneRows(base, lt::kL3[g], &l3));

    if ((laneSelect & (1u << 19)) != 0) {
      const std::uint32_t row = (laneSelect >> 16) & 0x7;
      if (L4RowApplies(series, row, strap)) Note(sideband, ApplyLaneRows(base, {&lt::kL4[g].Rows[row], 1}, nullptr));
    }
  }

  if (series == fwlib::HubSeries9C) {
    for (std::uint32_t port = 0; port < fwlib::RootPortCountOf(series); ++port)
      fwlib::ApplyRows<WinCfg>(kRootPortSettings9C, rp::Port(port), series);
  }

  WinCfg::AndThenOr(regs::xhci::Controller(), regs::xhci::kConfigB0, 0xFFFFFF7Fu, 0x00010000u);

  if (series == fwlib::HubSeries9C) {
    Mem::Write(base, rcba::kLaneSetting260C, std::uint16_t{0x0010});
    sidebandRan = true;
    Note(sideband, SidebandAndThenOr(base, 0xEC000106, 0xFFFFCEFF, 0x00003100));
  }

  // The step's status is that of its sideband work when there was some (an error on any row is
  // kept, later rows notwithstanding), else that of the handshake.
  return sidebandRan ? sideband : status;
}

}  // namespace hub_init
