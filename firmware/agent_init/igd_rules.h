// The integrated graphics step's decisions as values: where the first display device was found,
// whether the integrated device stays enabled, the aperture code change, what a BAR probe says
// about the BAR, and the address space below 4 GB the devices need. The scans and register
// programming around them are the step's own.
#pragma once
#include "firmware/include/pi_base.h"

namespace agent_init {

enum class DisplayLocation : UINT32 {
  None = 0,     // no display device found (yet)
  OnPeg = 1,    // behind the graphics port 0:1.0
  OnHubPort = 2 // a display controller behind a hub root port
};

// The integrated device stays enabled when it is present and the policy enables it outright
// (mode 1), or does not disable it (mode not 0) and no external display is to be primary.
bool IgdKeepEnabled(bool present, UINT8 igdEnableMode, DisplayLocation display, UINT8 primaryDisplay);

// A display controller found directly behind the graphics port is given up (its bus numbers
// cleared, no VGA routing) when ports may be switched off and the integrated device or a hub-port
// display is to be primary.
bool PegDisplayYields(UINT8 keepPortsEnabled, bool igdPresent, UINT8 primaryDisplay, DisplayLocation display);

// Read-modify-write of the 8-bit aperture register 0:2.0 + 0x62 for ApertureSize.
struct ByteChange {
  UINT8 And;
  UINT8 Or;
};
ByteChange ApertureChange(UINT8 apertureSize);

// A BAR read back after writing all ones.
constexpr bool BarIsIo(UINT32 original) { return (original & 1) != 0; }
constexpr bool BarIs64Bit(UINT32 original) { return (original & 0x6) == 0x4; }
// The decoded size of a memory BAR: the two's complement of its address bits.
constexpr UINT32 MemoryBarSize(UINT32 readBack) { return UINT32(0u - (readBack & 0xFFFFFFF0u)); }

// MiB of device address space below 4 GB for `total` bytes of memory BARs.
UINT16 MmioSizeForTotal(UINT32 total);

}  // namespace agent_init
