// SATA set-up: controller mode and port control, the SATA lanes through the sideband, the board's
// tuning values, and last the port enables, which also record that the set-up has run.
#include "firmware/hub_init/hub_access.h"
#include "firmware/hub_init/hub_identification.h"
#include "firmware/hub_init/hub_steps.h"
#include "firmware/hub_init/sata_tables.h"
#include "firmware/hub_init/sideband.h"

namespace hub_init {
namespace {

using reg::Mem;
namespace st = sata_tables;

inline constexpr std::uint32_t kSataMap = 0x90;          // 8-bit
inline constexpr std::uint32_t kSataPortControl = 0x92;  // 8/16-bit: port enables in the low bits
inline constexpr std::uint32_t kSataControl94 = 0x94;
inline constexpr std::uint32_t kSataControl98 = 0x98;
inline constexpr std::uint32_t kFunctionDisable = 0x3418;  // Rcba, 32-bit
inline constexpr std::uint32_t kSata2Disable = 1u << 25;

// Device IDs that get bit 22 of + 0x98.
inline constexpr std::uint16_t kSata98Bit22Ids[] = {0x8C41, 0x8C42, 0x8C44, 0x8C46, 0x8C49, 0x8C4A, 0x8C4B,
                                                     0x8C4C, 0x8C4E, 0x8C4F, 0x8C50, 0x8C5C, 0x9C41, 0x9C42,
                                                     0x9C43, 0x9C44, 0x9C45, 0x9C46, 0x9C47};

// Port enables in order; a bit with a strap bit is set only while that strap bit is clear.
struct PortEnable {
  std::uint8_t Bits;
  std::uint8_t StrapBit;  // 0: unconditional
};
inline constexpr PortEnable kPortEnables8C[] = {{0x0F, 0x00}, {0x10, 0x10}, {0x20, 0x20}};
inline constexpr PortEnable kPortEnables9C[] = {{0x01, 0x80}, {0x02, 0x40}, {0x04, 0x20}, {0x08, 0x10}};

// The rows of the register + 0x98, in the order they are made.
struct Sata98Step {
  std::uint32_t AndMask;
  std::uint32_t OrValue;
};
inline constexpr Sata98Step kSata98Steps[] = {
    {0xFFFFFFFF, 1u << 19}, {0xFFFFE27F, 0x00000200}, {0xFFFFFFFF, 1u << 20},
    {0xFFFFFF9F, 0x00000020}, {0xFFFFFFFF, 1u << 18},
};

template <std::size_t N>
bool OneOf(std::uint16_t id, const std::uint16_t (&ids)[N]) {
  for (std::uint16_t candidate : ids)
    if (candidate == id) return true;
  return false;
}

bool AlreadyEnabled(std::uint8_t series) {
  const std::uint8_t control = WinCfg::Read8(Sata1(kSataPortControl));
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
        SidebandAndThenOr(rcba, row.Address, row.FieldMask, spread & ~row.FieldMask);  // result ignored
      }
    }
  }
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
      SidebandRead(rcba, 0xEA000AAC, &discarded);
    }
    return EFI_SUCCESS;
  }

  if (series == fwlib::HubSeries8C) WinCfg::AndThenOr8(Sata1(kSataMap), 0x3F, 0x60);
  else if (series == fwlib::HubSeries9C) WinCfg::AndThenOr8(Sata1(kSataMap), 0x3F, 0x40);
  WinCfg::AndThenOr32(Sata1(kSataControl94), 0xFFFFFE00, 0x00000183);
  WinCfg::Or16(Sata1(kSataPortControl), 0x8000);

  const std::uint8_t strap = ReadStrapByte();
  const ClassGroup group = GroupOf(HubStepping());
  const LaneFilter shared = series == fwlib::HubSeries9C ? LaneFilter{st::kSharedLanes9C, 4, strap}
                                                          : LaneFilter{st::kSharedLanes8C, 2, strap};
  const std::uint16_t deviceId = WinCfg::Read16(Lpc(0x02));

  // Sideband results inside the tables are ignored row by row.
  if (group != ClassGroup::None) {
    const auto g = static_cast<unsigned>(group);
    const st::S3S4Variant& variant = *st::kS3S4Variants[OneOf(deviceId, st::kS3S4DeviceIdsA) ? 0 : 1];
    if (series == fwlib::HubSeries8C) ApplyLaneRows(rcba, st::kS1[g], nullptr);
    ApplyLaneRows(rcba, st::kS2[g], &shared);
    ApplyLaneRows(rcba, variant.S3[g], nullptr);
    ApplyLaneRows(rcba, variant.S4[g], &shared);

    const HubSataTuning* tuning = policy->SataConfig != nullptr ? policy->SataConfig->Tuning : nullptr;
    const std::uint8_t ports = PortCountsOf(series).sata;
    ApplyTuning(rcba, st::kTuningPassA[g], ports, tuning, nullptr);
    ApplyTuning(rcba, st::kTuningPassB[g], ports, tuning, &shared);
  }

  if (OneOf(deviceId, kSata98Bit22Ids)) WinCfg::Or32(Sata1(kSataControl98), 1u << 22);
  for (const Sata98Step& step : kSata98Steps) WinCfg::AndThenOr32(Sata1(kSataControl98), step.AndMask, step.OrValue);

  const PortEnable* enables = nullptr;
  std::uint32_t count = 0;
  if (series == fwlib::HubSeries8C) enables = kPortEnables8C, count = 3;
  else if (series == fwlib::HubSeries9C) enables = kPortEnables9C, count = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each enable looks at the straps afresh.
    if (enables[i].StrapBit != 0 && (ReadStrapByte() & enables[i].StrapBit) != 0) continue;
    WinCfg::Or8(Sata1(kSataPortControl), enables[i].Bits);
  }
  return EFI_SUCCESS;
}

void SataModeSettings(const HubPolicyPpi* policy, std::uint8_t series, std::uint32_t rcba) {
  const std::uint32_t bus = policy->BusNumber;
  const std::uint32_t mode = policy->SataConfig != nullptr ? policy->SataConfig->Mode : 0;

  if (series == fwlib::HubSeries8C) {
    if (mode == 0) {
      WinCfg::AndThenOr32(Sata1(0x34, bus), 0xFFFFFF00, 0x70);
      WinCfg::And32(Sata1(0x70, bus), 0xFFFF00FF);
      WinCfg::And8(Sata1(kSataMap, bus), 0x1F);
      const std::uint8_t strap = ReadStrapByte();
      if ((strap & 0x30) == 0x30) {
        Mem::Or32(rcba + kFunctionDisable, kSata2Disable);
        Mem::Read32(rcba + kFunctionDisable);
      } else {
        if ((strap & 0x10) == 0) WinCfg::Or8(Sata2(kSataPortControl), 0x01);
        if ((strap & 0x20) == 0) WinCfg::Or8(Sata2(kSataPortControl), 0x02);
      }
    } else {
      Mem::Or32(rcba + kFunctionDisable, kSata2Disable);
      Mem::Read32(rcba + kFunctionDisable);
    }
  }
  if (series == fwlib::HubSeries9C && mode == 3) {
    WinCfg::And8(Sata1(kSataMap, bus), 0x3F);
    WinCfg::Write8(Sata1(0xA0, bus), 0x00);
    WinCfg::AndThenOr32(Sata1(0xA4, bus), 0xFFFF7FFF, 0x00008000);
  }
  if (mode == 2) WinCfg::AndThenOr8(Sata1(kSataMap, bus), 0x3F, 0x80);
}

}  // namespace hub_init
