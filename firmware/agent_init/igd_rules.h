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
// The decoded size of a memory BAR read back after all ones were written: the lowest address bit
// that took the write. For a BAR that sizes as the PCI rules say this is the two's complement of
// its address bits; for one whose mask has holes (0xFFF0F000, say) the two's complement would be
// a size no BAR has (0x000F1000), and for address bits hard-wired to 0 at the top (0x0000F000)
// one near 4 GiB, so the lowest bit is what is taken.
constexpr UINT32 MemoryBarSize(UINT32 readBack) {
  const UINT32 address = readBack & 0xFFFFFFF0u;
  return address & (0u - address);
}

// Byte counts that stop at 0xFFFFFFFF instead of wrapping: devices needing 4 GiB or more would
// otherwise count as needing little.
constexpr UINT32 SaturatingAdd(UINT32 a, UINT32 b) { return a + b < a ? 0xFFFFFFFFu : a + b; }

// MiB of device address space below 4 GB for `total` bytes of memory BARs.
UINT16 MmioSizeForTotal(UINT32 total);

}  // namespace agent_init
