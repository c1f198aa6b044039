#include "firmware/agent_init/vf_conversions.h"

namespace agent_init {
namespace {

constexpr UINT32 kRoundUpRemainder = 500;

// numerator / divisor, plus one when the remainder reaches kRoundUpRemainder. Operands stay
// within 32 bits (at most 4095 × 1024), so no 64-bit division helper is needed.
UINT16 DivideRounded(UINT32 numerator, UINT32 divisor) {
  const UINT32 quotient = numerator / divisor;
  return UINT16(quotient + (numerator % divisor >= kRoundUpRemainder ? 1 : 0));
}

}  // namespace

UINT16 MvToUnits(UINT16 mv) {
  if (mv == 0) return 0;
  const UINT32 v = mv < kVfMaxTargetMv ? mv : kVfMaxTargetMv;
  return DivideRounded(v * 1024, 1000);
}

UINT16 UnitsToMv(UINT16 units) {
  if (units == 0) return 0;
  return DivideRounded(UINT32(units) * 1000, 1024);
}

INT16 OffsetMvToUnits(INT16 mv) {
  if (mv == 0) return 0;
  const bool negative = mv < 0;
  UINT32 magnitude = negative ? (UINT32(-INT32(mv)) & 0x7FFF) : UINT32(mv);
  if (magnitude > kVfMaxOffsetMv) magnitude = kVfMaxOffsetMv;
  const INT32 units = MvToUnits(UINT16(magnitude));
  return INT16(negative ? -units : units);
}

INT16 OffsetUnitsToMv(UINT16 units) {
  const UINT32 field = units & 0x7FF;
  if (field == 0) return 0;
  if ((field & 0x400) == 0) return INT16(UnitsToMv(UINT16(field)));
  // Negative: the magnitude is the field's two's complement in 11 bits, so the most negative
  // value (0x400, -1024 units) keeps its magnitude instead of folding to 0.
  const UINT32 magnitude = (0x800 - field) & 0x7FF;
  return INT16(-INT32(UnitsToMv(UINT16(magnitude))));
}

}  // namespace agent_init
