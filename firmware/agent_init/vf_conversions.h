// Millivolts to and from the mailbox's 1/1024 V units. Every division is unsigned and rounds up
// when its remainder reaches 500, for the divisor 1024 too (where 500 is not half the divisor):
// that is the interface's rule, and a different rounding would read settings back off by one.
#pragma once
#include "firmware/include/pi_base.h"

namespace agent_init {

// Largest target voltage converted; a target of 4000 mV or more still converts to more than the
// 12 bits of the mailbox field, and the command keeps only the low 12 bits.
inline constexpr UINT16 kVfMaxTargetMv = 4095;
// Largest magnitude of a voltage offset; 500 mV is 512 units, well inside the 11-bit field.
inline constexpr UINT16 kVfMaxOffsetMv = 500;

UINT16 MvToUnits(UINT16 mv);
UINT16 UnitsToMv(UINT16 units);
// Signed millivolts to signed units, the magnitude limited to kVfMaxOffsetMv.
INT16 OffsetMvToUnits(INT16 mv);
// An 11-bit two's-complement field value (bits above 10 ignored) to signed millivolts.
INT16 OffsetUnitsToMv(UINT16 units);

}  // namespace agent_init
