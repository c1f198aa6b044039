// Buffer routines for records in ordinary memory (pool, stack, HOBs): never for registers.
#pragma once
#include <cstdint>

namespace fwlib {

// Fills with zero, 32 bits at a time, then the remaining bytes one by one.
void* ZeroBuffer(void* buffer, std::uint32_t length);
// Nothing when length is 0 or both pointers are equal. A destination above the source and inside
// it is copied byte by byte from the end, so the source bytes arrive as they were before the
// copy; otherwise 32 bits at a time, then the remaining bytes.
void* CopyBuffer(void* destination, const void* source, std::uint32_t length);
// 0 when length is 0 or a == b; else a's byte minus b's byte (unsigned) at the first difference.
int CompareBuffer(const void* a, const void* b, std::uint32_t length);

}  // namespace fwlib
