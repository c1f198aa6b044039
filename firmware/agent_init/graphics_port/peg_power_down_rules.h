// The graphics port's power-down and switch-off decisions as values: how many lane bundles a port
// may and should power down and which ones, which ports are switched off or only lose their link,
// and the field copies that balance the agent's resources over the final port widths. The
// register programming around them is the switch-off step's own.
#pragma once
#include "firmware/agent_init/graphics_port/peg_derived.h"
#include "firmware/include/agent_policy.h"

namespace agent_init {

// Bit 31 of 0:1.0 + 0x91C + 0x20 × bundle powers a bundle down; bit 20 of 0:1.0 + 0xD0C marks
// reversed lanes.
constexpr UINT32 BundlePowerDownRegister(UINT32 bundle) { return 0x91C + 0x20 * bundle; }
inline constexpr UINT32 kBundlePowerDownBit = 1u << 31;

// The most bundles a function may power down in a layout.
UINT8 MaxPowerDownBundles(UINT8 function, LaneLayout layout);

// The bundles (bit b for bundle b) that powering down `n` bundles of `function` affects: they
// start at the table's first bundle for the lane order, and never reach outside bundles 0..7.
UINT8 PowerDownBundleMask(UINT8 function, LaneLayout layout, UINT32 n, bool reversed);

// How many bundles an occupied port asks to power down: the policy's request `x` (0xFF:
// automatic, half the lanes the device leaves unused; 0: none; else x).
UINT32 PowerDownRequestCount(UINT8 x, UINT8 rootWidth, UINT8 deviceWidth);
// What an occupied port powers down: nothing unless the part is of the late stepping group and
// the request is not 0; never more than the layout allows.
UINT32 OccupiedPortPowerDown(UINT8 x, UINT8 rootWidth, UINT8 deviceWidth, bool lateStepping, UINT8 function,
                             LaneLayout layout);
// The device width the automatic request compares with: the root port's negotiated width when
// the device reads all ones, its Link Capabilities width when it has a PCI Express capability,
// else what was known before.
UINT8 PowerDownDeviceWidth(UINT32 deviceId, bool hasExpressCapability, UINT8 deviceCapWidth, UINT8 rootStatusWidth,
                           UINT8 before);

// The slot of 0:1.0 counts as occupied when the root port answers, a device was detected and,
// unless ports are kept enabled, the device's virtual channel came up when probed.
bool SlotOccupied(bool rootPresent, bool devicePresent, UINT8 keepPortsEnabled, bool vcPendingAtProbe);

struct SwitchOffFlags {
  bool Off0, Off1, Off2;  // switch the port off: link disabled, lanes down, function hidden
  bool LinkOff0;          // 0:1.0 loses its link and lanes but stays visible
};
// The decision for the layout; with ports kept enabled an empty slot is treated as occupied.
// Function 0 stays visible unless both other functions go (layout 3 decides that by itself).
SwitchOffFlags DecideSwitchOff(bool occupied, UINT8 keepPortsEnabled, LaneLayout layout);

// Whether the switch-off phase handles port `function` (it also needs the port to answer),
// whether it hides it, its bit in the device-enable byte 0:0.0 + 0x54 and the bundles it powers
// down there on a late-stepping part.
bool SwitchOffHandles(const SwitchOffFlags& f, UINT8 function);
bool SwitchOffHides(const SwitchOffFlags& f, UINT8 function);
constexpr UINT8 PortEnableBit(UINT8 function) { return function < kPegPorts ? UINT8(0x08 >> function) : 0; }
UINT8 SwitchOffBundleCount(UINT8 function, LaneLayout layout);

// MchBar + 0x7410 (A) and + 0x7418 (B) hold five 5-bit fields, + 0x7454 (C) five 6-bit fields.
inline constexpr UINT32 kBalanceRegisterA = 0x7410;
inline constexpr UINT32 kBalanceRegisterB = 0x7418;
inline constexpr UINT32 kBalanceRegisterC = 0x7454;
// The bits of A and B, and of C, that the write keeps as the register holds them then.
inline constexpr UINT32 kBalanceKeepAB = 0xFE000000;
inline constexpr UINT32 kBalanceKeepC = 0xC0000000;
struct BalanceFields {
  UINT32 A, B, C;  // only the field bits (24:0, 24:0, 29:0)
};
// The fields after the copies, from the registers as read and each port's width (0 for a port
// switched off).
BalanceFields BalancePortFields(BalanceFields read, const bool (&off)[kPegPorts],
                                const UINT8 (&width)[kPegPorts]);

}  // namespace agent_init
