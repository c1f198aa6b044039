// The board's use of the hub's GPIO pins: a constant table per register layout, applied once
// after the hub policy is built, and the level read of one pin.
#pragma once
#include <cstdint>
#include <cstddef>

#include "firmware/board_early/board_access.h"

namespace board_early {

struct GpioEntry {
  std::uint32_t Pin;   // 0 to 94; kGpioTableEnd ends the table
  std::uint8_t Kind;   // kGpioInput, kGpioOutput, kGpioNative; anything else leaves the pin alone
  std::uint8_t Invert;  // inputs: kInverted / kNotInverted, other values unchanged
  std::uint8_t Level;   // outputs: kHigh / kLow, other values unchanged
  std::uint8_t Zero;
};
static_assert(sizeof(GpioEntry) == 8);
static_assert(offsetof(GpioEntry, Kind) == 4);
static_assert(offsetof(GpioEntry, Invert) == 5);
static_assert(offsetof(GpioEntry, Level) == 6);

inline constexpr std::uint32_t kGpioTableEnd = 0xFFFFFFFF;
inline constexpr std::uint8_t kGpioInput = 1, kGpioOutput = 2, kGpioNative = 3;
inline constexpr std::uint8_t kInverted = 1, kNotInverted = 2;
inline constexpr std::uint8_t kHigh = 1, kLow = 2;

// Applies the table of the hub's layout (series 2: per-pin registers; others: banked).
void ApplyBoardGpioTable();
// Applies one table on the given layout.
void ApplyGpioTable(const GpioEntry* table, bool perPinLayout);
// 1 when the pin reads high. Decides the layout from the LPC device ID itself.
std::uint8_t ReadGpioLevel(std::uint32_t pin);

}  // namespace board_early
