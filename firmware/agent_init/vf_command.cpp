/*
 * Packs request records into the mailbox's command and data words and unpacks a data word that was
 * read back. Settings use the same shifts and masks in both directions, so a written field is
 * found again at the same bits. Nothing is kept between calls, and the run bit is left for
 * VfStartWord to add.
 */
#include "firmware/agent_init/vf_command.h"

#include "firmware/agent_init/vf_conversions.h"

namespace agent_init {
namespace {

constexpr UINT32 kDomainShift = 8;
constexpr UINT32 kTargetShift = 8;
constexpr UINT32 kTargetMask = 0xFFF;  // 12 bits: a larger converted target keeps its low bits
constexpr UINT32 kModeShift = 20;
constexpr UINT32 kOffsetShift = 21;
constexpr UINT32 kOffsetMask = 0x7FF;  // 11-bit two's complement

UINT16 Word16(const UINT8* b) { return UINT16(b[0] | UINT16(b[1]) << 8); }

}  // namespace

VfCommand BuildVfCommand(const void* record, UINT8 kind) {
  const auto* bytes = static_cast<const UINT8*>(record);
  switch (kind) {
    case kVfReadCapabilities: {
      const auto* caps = static_cast<const VfCapabilities*>(record);
      return {kVfReadCapabilities | UINT32(caps->Domain) << kDomainShift, 0};
    }
    case kVfKind02:
      // Byte 4 is the record's Domain, which this kind carries in bits 23:16 instead of 15:8.
      return {kVfKind02 | UINT32(bytes[4]) << 16, 0};
    case kVfReadSettings: {
      const auto* s = static_cast<const VfSettings*>(record);
      return {kVfReadSettings | UINT32(s->Domain) << kDomainShift, 0};
    }
    case kVfWriteSettings: {
      const auto* s = static_cast<const VfSettings*>(record);
      const UINT32 target = MvToUnits(s->TargetVoltage) & kTargetMask;
      // The mask keeps the sign in bit 10: -50 mV becomes -51 units, 0xFFCD as 16 bits and 0x7CD
      // in the field.
      const UINT32 offset = UINT32(UINT16(OffsetMvToUnits(s->VoltageOffset))) & kOffsetMask;
      const UINT32 data = s->MaxRatio | target << kTargetShift | UINT32(s->VoltageMode & 1) << kModeShift |
                          offset << kOffsetShift;
      return {kVfWriteSettings | UINT32(s->Domain) << kDomainShift, data};
    }
    case kVfKind12:
    case kVfKind14:
      return {kind, 0};
    case kVfKind13:
      // The voltage is not cut to 12 bits here; its largest converted value, 4193, stays well
      // below the flag in bit 31.
      return {kVfKind13, MvToUnits(Word16(bytes)) | UINT32(bytes[2] & 1) << 31};
    case kVfKind15:
      return {kVfKind15, UINT32(bytes[0] & 1) | UINT32(bytes[1] & 1) << 1};
    default:
      return {0, 0};
  }
}

VfCapabilities VfCapabilitiesFromData(UINT32 data, UINT8 domain) {
  return {UINT8(data & 0xFF), UINT8(data >> 8 & 1), UINT8(data >> 9 & 1), UINT8(data >> 10 & 1), domain};
}

VfSettings VfSettingsFromData(UINT32 data, UINT8 domain) {
  VfSettings s{};
  s.MaxRatio = UINT8(data & 0xFF);
  s.VoltageMode = UINT8(data >> kModeShift & 1);
  s.TargetVoltage = UnitsToMv(UINT16(data >> kTargetShift & kTargetMask));
  // The field goes in without sign extension because OffsetUnitsToMv takes the sign from bit 10:
  // 0x7CD is -51 units and gives -50 mV again.
  s.VoltageOffset = OffsetUnitsToMv(UINT16(data >> kOffsetShift & kOffsetMask));
  s.Domain = domain;
  return s;
}

}  // namespace agent_init
