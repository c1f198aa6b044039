// 64-bit arithmetic on a 32-bit processor without the compiler's runtime helpers: the firmware
// image links no support library.
#pragma once
#include <cstdint>

namespace fwlib {

// Logical shifts, count 0..63, on the two 32-bit halves.
std::uint64_t ShiftRight64(std::uint64_t value, std::uint32_t count);
std::uint64_t ShiftLeft64(std::uint64_t value, std::uint32_t count);
// Unsigned; the remainder is stored only when asked for. A divisor of 0 yields all ones and no
// remainder change, where the hardware instruction would fault.
std::uint64_t Divide64By32(std::uint64_t dividend, std::uint32_t divisor, std::uint32_t* remainder);

}  // namespace fwlib
