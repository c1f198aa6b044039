// The scan of everything behind the hub's root ports and the graphics port that the integrated
// graphics step makes: temporary bus numbers, the sizes of the memory BARs found, where the first
// display controller is, and VGA routing on the graphics port. Every bus number it gives is taken
// back before it returns.
//
// The devices are input the scan cannot trust, so it keeps to what the hardware can hold:
// - bus numbers are 8 bits, and the configuration window may reach fewer buses (0:0.0 + 0x60
//   bits 2:1: 256, 128 or 64): once the last bus it reaches is given out, further bridges keep
//   none (no wrap to bus 0, no access outside the window), and bridges more than kMaxBridgeDepth
//   below the scan's start keep none either (the walk is a loop over a bounded stack, never a
//   recursion);
// - byte counts saturate at 0xFFFFFFFF instead of wrapping;
// - the high half of a 64-bit BAR is skipped also when its low half takes nothing (4 GiB or more);
// - a BAR that reads all ones is left alone, one whose two readings of a pair disagree counts
//   nothing, a size mask with holes counts its lowest bit (MemoryBarSize), and a function found
//   gone (its vendor identifier all ones) is written no more.
#pragma once
#include <cstdint>

#include "firmware/agent_init/igd_rules.h"
#include "firmware/include/pi_pei.h"

namespace agent_init {

inline constexpr std::uint32_t kMaxBridgeDepth = 32;

// Sets *size to the sum of the function's memory BAR sizes (0 for a bridge).
void SizeDeviceBars(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t* size);
// Numbers the bridges found behind `bus` depth first; returns the highest bus number given out
// below it (the bus itself when none).
std::uint8_t AssignBusNumbers(std::uint8_t bus);
// Numbers everything behind the bridge at bus:device.function and looks for a display controller
// (class 0x0300) at function 0 of a device; 1 when found (*size then holds its BAR sizes), else 0.
std::uint32_t FindVgaBehindBridge(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t* size);
// Adds the BAR sizes of every function behind the hub's root ports to *size; a display controller
// among them makes *display DisplayLocation::OnHubPort.
void SizeHubPortDevices(std::uint32_t* size, DisplayLocation* display);
// The same behind the graphics port 0:1.0 (while it is enabled and its slot holds a card), with
// legacy VGA routed to it when its display device is the one to use.
void SizePegDevices(PeiServicesPtr services, std::uint8_t keepPortsEnabled, DisplayLocation* display,
                    std::uint8_t primaryDisplay, std::uint32_t* size);

}  // namespace agent_init
