#include "firmware/agent_init/graphics_port/peg_margin_rules.h"

namespace agent_init {
namespace {

constexpr UINT32 Row(UINT32 step, UINT32 a, UINT32 b, UINT32 c) { return c << 24 | step << 16 | a << 8 | b; }
constexpr UINT8 RowB(UINT32 w) { return UINT8(w); }
constexpr UINT8 RowA(UINT32 w) { return UINT8(w >> 8); }
constexpr UINT32 RowStep(UINT32 w) { return w >> 16 & 0xFF; }
constexpr UINT8 RowC(UINT32 w) { return UINT8(w >> 24); }

constexpr UINT32 kBundleAAnd = 0xEFFC03FF;  // bits 28 and 17:10
constexpr UINT32 kBundleBAnd = 0xFFFE07FF;  // bits 16:11

// The logarithm's quadratic holds on 100..271; larger arguments are divided by e (2.718) first.
constexpr UINT32 kLnReduceAbove = 271;
constexpr UINT32 kLnSmallest = 100;

}  // namespace

// Step 2 carries B = 1, not 2. That is the characterised value, not a slip to be made regular.
const UINT32 MarginOffsetTable[kMarginOffsetRows] = {
    Row(1, 0x40, 1, 0),   Row(2, 0x21, 1, 0),   Row(3, 0x40, 3, 0),   Row(4, 0x50, 4, 0),
    Row(5, 0x61, 5, 0),   Row(6, 0x80, 6, 0),   Row(7, 0x81, 7, 0),   Row(8, 0xA1, 8, 0),
    Row(9, 0xC0, 9, 0),   Row(10, 0xC1, 10, 0), Row(11, 0xE1, 11, 0), Row(12, 0x80, 12, 1),
    Row(13, 0x81, 13, 1), Row(14, 0x91, 14, 1), Row(15, 0xA0, 15, 1), Row(16, 0xA1, 16, 1),
    Row(17, 0xB1, 17, 1), Row(18, 0xC0, 18, 1), Row(19, 0xC1, 19, 1), Row(20, 0xD1, 20, 1),
    Row(21, 0xE0, 21, 1), Row(22, 0xE1, 22, 1), Row(23, 0xF1, 23, 1), Row(24, 0xF6, 24, 1),
};

MarginOffsetValues MarginOffsetFor(UINT32 step) {
  if (step == 0) return {true, 0, 0, 0};
  for (UINT32 w : MarginOffsetTable)
    if (RowStep(w) == step) return {true, RowA(w), RowB(w), RowC(w)};
  return {false, 0, 0, 0};
}

MarginOffsetWrite MarginOffsetEncoding(UINT32 step) {
  const MarginOffsetValues v = MarginOffsetFor(step);
  if (!v.Found) return {EFI_INVALID_PARAMETER, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, false};
  return {EFI_SUCCESS,
          kBundleAAnd,
          UINT32(v.C & 1) << 28 | UINT32(v.A) << 10,
          kBundleBAnd,
          UINT32(v.B & 0x3F) << 11,
          step != 0};
}

UINT32 DistinctBundles(const UINT8* lanes, UINT32 count, UINT8 (&bundles)[kPegBundles]) {
  UINT32 n = 0;
  for (UINT32 i = 0; i < count; ++i) {
    if (lanes[i] >= kPegLanes) continue;
    const UINT8 b = UINT8(lanes[i] / 2);
    bool seen = false;
    for (UINT32 j = 0; j < n; ++j) seen = seen || bundles[j] == b;
    if (!seen) bundles[n++] = b;
  }
  return n;
}

UINT32 Ln100(UINT32 x) {
  if (x < kLnSmallest) return 0;
  UINT32 k = 0;
  while (x > kLnReduceAbove) {
    // x × 1000 / 2718 without forming x × 1000, which leaves 32 bits above 4294967.
    x = x / 2718 * 1000 + x % 2718 * 1000 / 2718;
    k += 100;
  }
  return ((11578 - 16 * x) * x - 978860) / 10000 + k;
}

INT32 InterpolateMargin(UINT32 thr, UINT32 fail, UINT32 pass, INT32 step) {
  const auto limit = [](UINT32 v) { return v < kMarginCountLimit ? v : kMarginCountLimit; };
  const UINT32 l1 = Ln100(limit(thr) * 100);
  const UINT32 lf = Ln100(limit(fail) * 100);
  const UINT32 lp = Ln100(limit(pass) * 100);
  INT32 r = step * 100 - 100;
  // Counts out of order (a passing count above the threshold) would make the unsigned difference
  // wrap into an enormous margin; such a crossing adds nothing.
  if (lf != lp && l1 > lp) r += INT32((l1 - lp) * 100 / (lf - lp));
  return r < 0 ? 0 : r;
}

INT32 MarginStartOffset(INT32 previousMargin) {
  const INT32 offset = previousMargin / 100 - 1;
  if (offset < 0) return 0;
  return offset < INT32(kMarginSteps) ? offset : INT32(kMarginSteps) - 1;
}

}  // namespace agent_init
