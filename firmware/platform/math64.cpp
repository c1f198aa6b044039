/*
 * The shifts split a value into 32-bit halves, move bits between them and join them again. The
 * division is built on those shifts and takes one dividend bit per pass, from the top down.
 */
#include "firmware/platform/math64.h"

namespace fwlib {

std::uint64_t ShiftRight64(std::uint64_t value, std::uint32_t count) {
  // Counts wrap modulo 64, so 64 shifts by nothing.
  count &= 63;
  std::uint32_t lo = static_cast<std::uint32_t>(value), hi = static_cast<std::uint32_t>(value >> 32);
  if (count >= 32) {
    lo = hi >> (count - 32);
    hi = 0;
  } else if (count > 0) {
    // Count 0 must not get here: hi << 32 would be undefined on a 32-bit value.
    lo = (lo >> count) | (hi << (32 - count));
    hi >>= count;
  }
  return static_cast<std::uint64_t>(hi) << 32 | lo;
}

std::uint64_t ShiftLeft64(std::uint64_t value, std::uint32_t count) {
  count &= 63;
  std::uint32_t lo = static_cast<std::uint32_t>(value), hi = static_cast<std::uint32_t>(value >> 32);
  if (count >= 32) {
    hi = lo << (count - 32);
    lo = 0;
  } else if (count > 0) {
    hi = (hi << count) | (lo >> (32 - count));
    lo <<= count;
  }
  return static_cast<std::uint64_t>(hi) << 32 | lo;
}

std::uint64_t Divide64By32(std::uint64_t dividend, std::uint32_t divisor, std::uint32_t* remainder) {
  if (divisor == 0) return ~0ull;
  // Long division one bit at a time; the partial remainder always fits in 33 bits.
  std::uint64_t quotient = 0, rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = ShiftLeft64(rest, 1) | (ShiftRight64(dividend, static_cast<std::uint32_t>(bit)) & 1);
    quotient = ShiftLeft64(quotient, 1);
    // rest was below divisor before doubling, so one subtraction is enough to bring it below
    // again.
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= 1;
    }
  }
  if (remainder) *remainder = static_cast<std::uint32_t>(rest);
  return quotient;
}

}  // namespace fwlib
