#include "firmware/platform/buffers.h"

namespace fwlib {
namespace {
// Records may start at any byte; the word accesses must not assume alignment. A packed record:
// an alignment attribute on a typedef of a scalar is not lowered by every compiler (clang keeps
// 4 and its sanitizer reports each misaligned copy).
struct __attribute__((packed, may_alias)) UnalignedWord {
  std::uint32_t value;
};
}  // namespace

void* ZeroBuffer(void* buffer, std::uint32_t length) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  for (; length >= 4; length -= 4, p += 4) reinterpret_cast<UnalignedWord*>(p)->value = 0;
  for (; length > 0; --length) *p++ = 0;
  return buffer;
}

void* CopyBuffer(void* destination, const void* source, std::uint32_t length) {
  auto* d = static_cast<std::uint8_t*>(destination);
  const auto* s = static_cast<const std::uint8_t*>(source);
  if (length == 0 || d == s) return destination;
  if (d > s && d < s + length) {
    while (length > 0) {
      --length;
      d[length] = s[length];
    }
    return destination;
  }
  for (; length >= 4; length -= 4, d += 4, s += 4)
    reinterpret_cast<UnalignedWord*>(d)->value = reinterpret_cast<const UnalignedWord*>(s)->value;
  for (; length > 0; --length) *d++ = *s++;
  return destination;
}

int CompareBuffer(const void* a, const void* b, std::uint32_t length) {
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  if (length == 0 || pa == pb) return 0;
  for (std::uint32_t i = 0; i < length; ++i)
    if (pa[i] != pb[i]) return static_cast<int>(pa[i]) - static_cast<int>(pb[i]);
  return 0;
}

}  // namespace fwlib
