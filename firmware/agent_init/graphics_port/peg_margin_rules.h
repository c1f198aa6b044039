// The margin measurement's arithmetic and constant data: the margin offset table and what an
// offset step writes into a lane's bundle registers, the logarithm the interpolation uses and the
// interpolated margin itself. Values only; the counter device and the register writes are the
// measurement's own.
#pragma once
#include "firmware/include/agent_policy.h"

namespace agent_init {

// Margin offsets: step 0 (no offset) to 24.
inline constexpr UINT32 kMarginSteps = 25;
inline constexpr INT32 kMarginNoFailure = 2500;  // no failure up to step 24, in hundredths of a step

// The 24 rows for steps 1..24, one 32-bit word each: B in byte 0, A in byte 1, the step in byte 2,
// C in byte 3.
inline constexpr UINT32 kMarginOffsetRows = 24;
extern const UINT32 MarginOffsetTable[kMarginOffsetRows];

struct MarginOffsetValues {
  bool Found;  // false: no row for the step
  UINT8 A;     // bits 17:10 of + 0x900 of the bundle
  UINT8 B;     // bits 16:11 of + 0x90C of the bundle
  UINT8 C;     // bit 28 of + 0x900 of the bundle
};
// Step 0 is all zeros; steps 1..24 come from the table.
MarginOffsetValues MarginOffsetFor(UINT32 step);

// Registers of 0:1.0 an offset goes into.
constexpr UINT32 MarginLaneRegister(UINT32 lane) { return 0xA00 + 0x10 * lane; }
inline constexpr UINT32 kMarginLaneEnable = 1u << 10;  // in the lane register
constexpr UINT32 MarginBundleRegisterA(UINT32 bundle) { return 0x900 + 0x20 * bundle; }
constexpr UINT32 MarginBundleRegisterB(UINT32 bundle) { return 0x90C + 0x20 * bundle; }

// What SetMarginOffset writes for a step: first the lane enables are cleared, then each distinct
// bundle of the lanes gets the two read-modify-writes, then, for a step other than 0, the lane
// enables are set again. A step without a row is refused before anything is written.
struct MarginOffsetWrite {
  EFI_STATUS Status;  // EFI_INVALID_PARAMETER for a step outside 0..24
  UINT32 AndA, OrA;   // + 0x900 of each bundle
  UINT32 AndB, OrB;   // + 0x90C of each bundle
  bool EnableLanes;   // set the lane enables after the bundles
};
MarginOffsetWrite MarginOffsetEncoding(UINT32 step);

// The distinct bundles of `lanes` in order of first appearance; lanes past the sixteenth have
// none. Returns how many were written to `bundles`.
UINT32 DistinctBundles(const UINT8* lanes, UINT32 count, UINT8 (&bundles)[kPegBundles]);

// About 100 × ln(x / 100) for x of 100 or more, in integer steps; 0 below 100 (the ratio is below
// one there, and the result is unsigned).
UINT32 Ln100(UINT32 x);

// The margin, in hundredths of a step, at which the error count crosses `thr` between the
// passing count at one offset and the failing count at the next, interpolated on the logarithm of
// the counts. Each count is first limited to 40000. Never negative.
inline constexpr UINT32 kMarginCountLimit = 40000;
INT32 InterpolateMargin(UINT32 thr, UINT32 fail, UINT32 pass, INT32 step);

// The offset the next lane starts at: one step below the previous lane's margin, 0 at the least.
INT32 MarginStartOffset(INT32 previousMargin);

}  // namespace agent_init
