// The board's use of the hub's GPIO pins: a constant table per register layout, applied once
// after the hub policy is built, and the level read of one pin.
#pragma once
#include <cstddef>

#include "firmware/board_early/board_access.h"

namespace board_early {

struct GpioEntry {
  UINT32 Pin;   // 0 to 94; kGpioTableEnd ends the table
  UINT8 Kind;   // kGpioInput, kGpioOutput, kGpioNative; anything else leaves the pin alone
  UINT8 Invert;  // inputs: kInverted / kNotInverted, other values unchanged
  UINT8 Level;   // outputs: kHigh / kLow, other values unchanged
  UINT8 Zero;
};
static_assert(sizeof(GpioEntry) == 8);
static_assert(offsetof(GpioEntry, Kind) == 4);
static_assert(offsetof(GpioEntry, Invert) == 5);
static_assert(offsetof(GpioEntry, Level) == 6);

inline constexpr UINT32 kGpioTableEnd = 0xFFFFFFFF;
inline constexpr UINT8 kGpioInput = 1, kGpioOutput = 2, kGpioNative = 3;
inline constexpr UINT8 kInverted = 1, kNotInverted = 2;
inline constexpr UINT8 kHigh = 1, kLow = 2;

// Applies the table of the hub's layout (series 2: per-pin registers; others: banked).
void ApplyBoardGpioTable();
// Applies one table on the given layout.
void ApplyGpioTable(const GpioEntry* table, bool perPinLayout);
// 1 when the pin reads high. Decides the layout from the LPC device ID itself.
UINT8 ReadGpioLevel(UINT32 pin);

}  // namespace board_early
