// SATA set-up: controller mode and port control, the SATA lanes through the sideband, the board's
// tuning values, and last the port enables, which also record that the set-up has run.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_identification.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/hub_init/sata_tables.h"
#include "firmware/hub_init/sideband.h"
#include "firmware/platform/registers/sata.h"

namespace hub_init {
namespace {

using reg::Mem;
namespace st = sata_tables;
namespace sata = regs::sata;
using fwlib::AndThenOrRow;
using fwlib::OrRow;
using fwlib::RowWhen;
using fwlib::WhileStrapClear;

// Device IDs that get bit 22 of + 0x98.
inline constexpr std::uint16_t kSata98Bit22Ids[] = {0x8C41, 0x8C42, 0x8C44, 0x8C46, 0x8C49, 0x8C4A, 0x8C4B,
                                                     0x8C4C, 0x8C4E, 0x8C4F, 0x8C50, 0x8C5C, 0x9C41, 0x9C42,
                                                     0x9C43, 0x9C44, 0x9C45, 0x9C46, 0x9C47};

// The rows of the register + 0x98, in the order they are made (controller 1).
inline constexpr fwlib::RegisterRow kSata98Rows[] = {
    OrRow(sata::kControl98, 1u << 19), AndThenOrRow(sata::kControl98, 0xFFFFE27F, 0x00000200),
    OrRow(sata::kControl98, 1u << 20), AndThenOrRow(sata::kControl98, 0xFFFFFF9F, 0x00000020),
    OrRow(sata::kControl98, 1u << 18),
};

// Port enables in order; a bit with a strap bit is set only while that strap bit is clear, the
// straps read afresh for each.
inline constexpr fwlib::RegisterRow kPortEnables[] = {
    OrRow(sata::kPortControl8, 0x0F, RowWhen::Series8C),
    WhileStrapClear(0x10, OrRow(sata::kPortControl8, 0x10, RowWhen::Series8C)),
    WhileStrapClear(0x20, OrRow(sata::kPortControl8, 0x20, RowWhen::Series8C)),
    WhileStrapClear(0x80, OrRow(sata::kPortControl8, 0x01, RowWhen::Series9C)),
    WhileStrapClear(0x40, OrRow(sata::kPortControl8, 0x02, RowWhen::Series9C)),
    WhileStrapClear(0x20, OrRow(sata::kPortControl8, 0x04, RowWhen::Series9C)),
    WhileStrapClear(0x10, OrRow(sata::kPortControl8, 0x08, RowWhen::Series9C)),
};

template <std::size_t N>
bool OneOf(std::uint16_t id, const std::uint16_t (&ids)[N]) {
  for (std::uint16_t candidate : ids)
    if (candidate == id) return true;
  return false;
}

bool AlreadyEnabled(std::uint8_t series) {
  const std::uint8_t control = WinCfg::Read(sata::Controller1(), sata::kPortControl8);
  return (control & 0x0F) != 0 || (series == fwlib::HubSeries8C && (control & 0x30) != 0);
}

// Pass of a tuning table: for each port and speed the board enabled, the rows of that key get
// the value in their field.
void ApplyTuning(std::uint32_t rcba, TuningRows table, std::uint8_t ports, const HubSataTuning* tuning,
                 const LaneFilter* filter) {
  if (table.Rows == nullptr || tuning == nullptr) return;
  if (ports > kHubPolicySataPorts) ports = kHubPolicySataPorts;
  for (std::uint32_t p = 0; p < ports; ++p) {
    for (std::uint32_t g = 0; g < kHubPolicySataGenerations; ++g) {
      const HubSataPortGen& entry = tuning->PortGen[p][g];
      if (entry.Enable != 1) continue;
      const std::uint32_t key = p << 8 | g;
      const std::uint32_t spread = static_cast<std::uint32_t>(entry.Value) * 0x01010101u;
      for (std::uint32_t i = 0; i < table.Count; ++i) {
        const TuningRow& row = table.Rows[i];
        if (row.Key != key || !LaneAllowed(filter, row.Address)) continue;
        // A lane whose tuning does not take keeps its default; the others are tuned all the same.
        fwlib::IgnoreStatus(SidebandAndThenOr(rcba, row.Address, row.FieldMask, spread & ~row.FieldMask));
      }
    }
  }
}

void DisableSata2(std::uint32_t rcbaBase) {
  Mem::Or(rcbaBase, rcba::kFunctionDisable, rcba::kDisableSata2);
  static_cast<void>(Mem::Read(rcbaBase, rcba::kFunctionDisable));  // pushes the write out
}

}  // namespace

EFI_STATUS SataSetup(PeiServicesPtr, const HubPolicyPpi* policy) {
  const std::uint32_t rcba = RcbaFromConfig();
  const std::uint8_t series = Series();

  if (AlreadyEnabled(series)) {
    // The port enables are the record that this ran; the read keeps the mailbox as a full set-up
    // would leave it on series 1.
    if (series == fwlib::HubSeries8C) {
      std::uint32_t discarded = 0;
      fwlib::IgnoreStatus(SidebandRead(rcba, 0xEA000AAC, &discarded));  // only the access matters
    }
    return EFI_SUCCESS;
  }

  const std::uint32_t f = sata::Controller1();
  if (series == fwlib::HubSeries8C) WinCfg::AndThenOr(f, sata::kMap, std::uint8_t{0x3F}, std::uint8_t{0x60});
  else if (series == fwlib::HubSeries9C) WinCfg::AndThenOr(f, sata::kMap, std::uint8_t{0x3F}, std::uint8_t{0x40});
  WinCfg::AndThenOr(f, sata::kControl94, 0xFFFFFE00u, 0x00000183u);
  WinCfg::Or(f, sata::kPortControl, sata::kPortControlOob);

  const std::uint8_t strap = ReadStrapByte();
  const ClassGroup group = GroupOf(HubStepping());
  const LaneFilter shared = series == fwlib::HubSeries9C ? LaneFilter{st::kSharedLanes9C, 4, strap}
                                                          : LaneFilter{st::kSharedLanes8C, 2, strap};
  const std::uint16_t deviceId = WinCfg::Read(lpc::Function(), lpc::kDeviceId);

  // Sideband results inside the tables are ignored row by row: a lane setting that does not take
  // leaves that lane at its default, and the set-up goes on.
  if (group != ClassGroup::None) {
    const auto g = static_cast<unsigned>(group);
    const st::S3S4Variant& variant = *st::kS3S4Variants[OneOf(deviceId, st::kS3S4DeviceIdsA) ? 0 : 1];
    if (series == fwlib::HubSeries8C) fwlib::IgnoreStatus(ApplyLaneRows(rcba, st::kS1[g], nullptr));
    fwlib::IgnoreStatus(ApplyLaneRows(rcba, st::kS2[g], &shared));
    fwlib::IgnoreStatus(ApplyLaneRows(rcba, variant.S3[g], nullptr));
    fwlib::IgnoreStatus(ApplyLaneRows(rcba, variant.S4[g], &shared));

    const HubSataTuning* tuning = policy->SataConfig != nullptr ? policy->SataConfig->Tuning : nullptr;
    const std::uint8_t ports = fwlib::PortCountsOf(series).SataPorts;
    ApplyTuning(rcba, st::kTuningPassA[g], ports, tuning, nullptr);
    ApplyTuning(rcba, st::kTuningPassB[g], ports, tuning, &shared);
  }

  if (OneOf(deviceId, kSata98Bit22Ids)) WinCfg::Or(f, sata::kControl98, 1u << 22);
  fwlib::ApplyRows<WinCfg>(kSata98Rows, f, series);
  fwlib::ApplyRows<WinCfg>(kPortEnables, f, fwlib::RowContext{series, ReadStrapByte});
  return EFI_SUCCESS;
}

void SataModeSettings(const HubPolicyPpi* policy, std::uint8_t series, std::uint32_t rcbaBase) {
  const std::uint32_t bus = policy->BusNumber;
  const std::uint32_t mode = policy->SataConfig != nullptr ? policy->SataConfig->Mode : 0;

  if (series == fwlib::HubSeries8C) {
    const std::uint32_t f = sata::Controller1(bus);
    if (mode == 0) {
      WinCfg::AndThenOr(f, sata::kCapabilityPointer, 0xFFFFFF00u, 0x70u);
      WinCfg::And(f, sata::kPowerManagement70, 0xFFFF00FFu);
      WinCfg::And(f, sata::kMap, std::uint8_t{0x1F});
      const std::uint8_t strap = ReadStrapByte();
      if ((strap & 0x30) == 0x30) {
        DisableSata2(rcbaBase);
      } else {
        // The second controller is addressed on bus 0.
        if ((strap & 0x10) == 0) WinCfg::Or(sata::Controller2(), sata::kPortControl8, std::uint8_t{0x01});
        if ((strap & 0x20) == 0) WinCfg::Or(sata::Controller2(), sata::kPortControl8, std::uint8_t{0x02});
      }
    } else {
      DisableSata2(rcbaBase);
    }
  }
  if (series == fwlib::HubSeries9C && mode == 3) {
    const std::uint32_t f = sata::Controller1(bus);
    WinCfg::And(f, sata::kMap, std::uint8_t{0x3F});
    WinCfg::Write(f, sata::kIndexA0, std::uint8_t{0x00});
    WinCfg::AndThenOr(f, sata::kDataA4, 0xFFFF7FFFu, 0x00008000u);
  }
  if (mode == 2) WinCfg::AndThenOr(sata::Controller1(bus), sata::kMap, std::uint8_t{0x3F}, std::uint8_t{0x80});
}

}  // namespace hub_init
