/*
 * Maps host memory at the exact address the board names and translates platform addresses into
 * pointers to it. The constructor either gets that address or throws, so a constructed object
 * holds a live mapping, which the destructor releases.
 */
#include "sim/foundation/cache_as_ram.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim::foundation {

namespace {
#ifndef MAP_FIXED_NOREPLACE
constexpr int kFixedNoReplace = 0x100000;  // older C libraries lack the name; the kernel has the flag
#else
constexpr int kFixedNoReplace = MAP_FIXED_NOREPLACE;
#endif

std::string Where(std::uint32_t base, std::uint32_t size) {
  char s[64];
  std::snprintf(s, sizeof s, "0x%08x-0x%08x", base, base + size - 1);
  return s;
}
}  // namespace

CacheAsRam::CacheAsRam(std::uint32_t base, std::uint32_t size) : base_(base), size_(size) {
  if (sizeof(void*) != 4)
    throw CacheAsRamUnavailable("cache-as-RAM needs the 32-bit host build: records hold 32-bit platform addresses");
  void* want = reinterpret_cast<void*>(std::uintptr_t(base));
  void* got = mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | kFixedNoReplace, -1, 0);
  if (got == MAP_FAILED || got != want) {
    // Saved before munmap, which may change errno.
    const int err = errno;
    // A kernel that does not know the flag treats the address as a hint and maps elsewhere.
    if (got != MAP_FAILED) munmap(got, size);
    throw CacheAsRamUnavailable("cache-as-RAM at " + Where(base, size) +
                                ": the host process already uses that address range (" +
                                (got == MAP_FAILED ? std::strerror(err) : "mapped elsewhere") +
                                "); choose another memory.car_base");
  }
  mapped_ = got;
}

CacheAsRam::~CacheAsRam() {
  if (mapped_) munmap(mapped_, size_);
}

std::uint8_t* CacheAsRam::At(std::uint32_t address) const {
  // Subtracting after the lower-bound check avoids the wrap that base_ + size_ could have near 4
  // GiB. With base 0xFEF00000 and size 0x40000, 0xFEF3FFFF gives offset 0x3FFFF and 0xFEF40000
  // gives null.
  if (address < base_ || address - base_ >= size_) return nullptr;
  return static_cast<std::uint8_t*>(mapped_) + (address - base_);
}

}  // namespace sim::foundation
