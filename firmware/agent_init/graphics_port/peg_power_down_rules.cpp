/*
 * Turns port layout, widths and policy into numbers and flags without touching a register. Counts
 * and positions are kept apart: the count functions say how many lane bundles to power down, and
 * PowerDownBundleMask turns such a count into bundle bits. DecideSwitchOff yields one set of
 * flags, which SwitchOffHandles and SwitchOffHides then read per function. BalancePortFields works
 * on the widths left after switched-off ports are taken as zero. No state is kept between calls.
 */
#include "firmware/agent_init/graphics_port/peg_power_down_rules.h"

namespace agent_init {
namespace {

// Signed, because bundle numbers are compared with it while they may still be below 0.
constexpr INT32 kBundles = INT32(kPegBundles);

// The first bundle of `n` for the function, layout and lane order; may lie below 0 when n is
// larger than the table expects.
INT32 FirstBundle(UINT8 function, LaneLayout layout, INT32 n, bool reversed) {
  // In normal order the range ends at a fixed bundle and grows downward with n; in reversed order
  // it starts at a fixed bundle and grows upward. Function 0 in X16 with n = 3 starts at 8 - 3 = 5
  // and covers 5..7, but reversed it covers 0..2.
  switch (function) {
    case 0:
      if (layout == LaneLayout::X16) return reversed ? 0 : 8 - n;
      return reversed ? 4 : 4 - n;
    case 1:
      if (layout == LaneLayout::X8X8) return reversed ? 0 : 8 - n;
      if (layout == LaneLayout::X8X4X4) return reversed ? 2 : 6 - n;
      return 0;
    default:  // function 2
      if (layout == LaneLayout::X8X4X4) return reversed ? 0 : 8 - n;
      return 0;
  }
}

UINT32 Field(UINT32 reg, UINT32 index, UINT32 bits) { return reg >> (index * bits) & ((1u << bits) - 1); }
UINT32 WithField(UINT32 reg, UINT32 index, UINT32 bits, UINT32 value) {
  // Needs bits below 32 and the whole field inside the register, or the shifts are undefined.
  // Index 2 with 5 bits gives mask 0x7C00.
  const UINT32 mask = ((1u << bits) - 1) << (index * bits);
  return (reg & ~mask) | (value << (index * bits) & mask);
}

// Field `to` of every register takes the value of field `from`.
void CopyField(BalanceFields& r, UINT32 to, UINT32 from) {
  r.A = WithField(r.A, to, 5, Field(r.A, from, 5));
  r.B = WithField(r.B, to, 5, Field(r.B, from, 5));
  r.C = WithField(r.C, to, 6, Field(r.C, from, 6));
}

}  // namespace

// A bundle is two lanes, so the limits follow the port's width: 8 for sixteen lanes, 4 for eight,
// 2 for four.
UINT8 MaxPowerDownBundles(UINT8 function, LaneLayout layout) {
  switch (function) {
    case 0: return layout == LaneLayout::X16 ? 8 : 4;
    case 1: return layout == LaneLayout::X8X8 ? 4 : layout == LaneLayout::X8X4X4 ? 2 : 0;
    case 2: return layout == LaneLayout::X8X4X4 ? 2 : 0;
    default: return 0;
  }
}

UINT8 PowerDownBundleMask(UINT8 function, LaneLayout layout, UINT32 n, bool reversed) {
  if (n == 0 || function >= kPegPorts) return 0;
  // Clamped while still unsigned, so a huge n cannot turn negative in the conversion.
  const INT32 count = n < kPegBundles ? INT32(n) : kBundles;
  const INT32 first = FirstBundle(function, layout, count, reversed);
  UINT8 mask = 0;
  // Function 1 in X8X4X4 with n = 2 starts at 4 and gives mask 0x30, or 0x0C when reversed. With n
  // = 8 it starts at -2, and the range check leaves bundles 0..5.
  for (INT32 b = first; b < first + count; ++b)
    if (b >= 0 && b < kBundles) mask = UINT8(mask | 1u << b);
  return mask;
}

UINT32 PowerDownRequestCount(UINT8 x, UINT8 rootWidth, UINT8 deviceWidth) {
  // The comparison keeps the difference from going negative and wrapping to a huge count. A root
  // width of 16 with a device width of 4 gives 12 / 2 = 6 bundles.
  if (x == kPegPowerDownAuto) return rootWidth > deviceWidth ? (rootWidth - deviceWidth) / 2u : 0;
  return x;
}

UINT32 OccupiedPortPowerDown(UINT8 x, UINT8 rootWidth, UINT8 deviceWidth, bool lateStepping, UINT8 function,
                             LaneLayout layout) {
  if (!lateStepping || x == 0) return 0;
  const UINT32 n = PowerDownRequestCount(x, rootWidth, deviceWidth);
  const UINT32 max = MaxPowerDownBundles(function, layout);
  // An explicit request is capped too: 6 bundles for function 1 in X8X8 become 4.
  return n < max ? n : max;
}

UINT8 PowerDownDeviceWidth(UINT32 deviceId, bool hasExpressCapability, UINT8 deviceCapWidth, UINT8 rootStatusWidth,
                           UINT8 before) {
  if (deviceId == 0xFFFFFFFF) return rootStatusWidth;
  return hasExpressCapability ? deviceCapWidth : before;
}

bool SlotOccupied(bool rootPresent, bool devicePresent, UINT8 keepPortsEnabled, bool vcPendingAtProbe) {
  if (!rootPresent || !devicePresent) return false;
  return keepPortsEnabled != 0 || !vcPendingAtProbe;
}

SwitchOffFlags DecideSwitchOff(bool occupied, UINT8 keepPortsEnabled, LaneLayout layout) {
  SwitchOffFlags f{false, false, false, false};
  // Outside X16 this path sets no flag, so every port stays on.
  if (occupied || keepPortsEnabled != 0) {
    if (layout == LaneLayout::X16) {
      f.Off1 = f.Off2 = true;
      return f;
    }
  } else {
    switch (layout) {
      case LaneLayout::X16: f.Off0 = f.Off1 = f.Off2 = true; return f;
      case LaneLayout::X8X8: f.Off2 = f.Off0 = true; break;
      case LaneLayout::X8X4X4: f.Off0 = true; break;
      case LaneLayout::Other1: break;
    }
  }
  // Function 0 may be hidden only when functions 1 and 2 both go. An empty X8X8 slot sets Off0 and
  // Off2 but not Off1, so Off0 is turned into LinkOff0 here.
  if (!f.Off1 || !f.Off2) {
    f.LinkOff0 = f.Off0;
    f.Off0 = false;
  }
  return f;
}

bool SwitchOffHandles(const SwitchOffFlags& f, UINT8 function) {
  switch (function) {
    case 0: return f.Off0 || f.LinkOff0;
    case 1: return f.Off1;
    case 2: return f.Off2;
    default: return false;
  }
}

bool SwitchOffHides(const SwitchOffFlags& f, UINT8 function) {
  // Function 0 with only LinkOff0 is handled but not hidden; for the other functions both answers
  // agree.
  return SwitchOffHandles(f, function) && (function != 0 || f.Off0);
}

UINT8 SwitchOffBundleCount(UINT8 function, LaneLayout layout) {
  switch (function) {
    case 0: return layout == LaneLayout::X16 ? 8 : 4;
    case 1: return MaxPowerDownBundles(1, layout);
    case 2: return layout == LaneLayout::X8X4X4 ? 2 : 0;
    default: return 0;
  }
}

BalanceFields BalancePortFields(BalanceFields read, const bool (&off)[kPegPorts],
                                const UINT8 (&width)[kPegPorts]) {
  UINT8 w[kPegPorts];
  for (UINT32 p = 0; p < kPegPorts; ++p) w[p] = off[p] ? 0 : width[p];
  // The bits the later write must preserve are cleared, so the result can be combined with the
  // register's current upper bits.
  BalanceFields r{read.A & ~kBalanceKeepAB, read.B & ~kBalanceKeepAB, read.C & ~kBalanceKeepC};
  // Field 3 is only a source, and the width tests stop field 2 from being both source and target
  // in one call. Widths 8, 4, 4 therefore copy only field 3 into field 2.
  if (!off[0] && !off[1] && w[0] == 8 && w[1] == 8) CopyField(r, 1, 2);
  if (!off[2] && w[2] == 4) {
    if (!off[0] && w[0] == 4) CopyField(r, 1, 3);
    if (!off[1] && w[1] == 4) CopyField(r, 2, 3);
  }
  return r;
}

}  // namespace agent_init
