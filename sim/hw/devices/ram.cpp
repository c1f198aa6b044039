/*
 * Keeps the bytes in sparse pages or, while SetBacking has supplied one, in a host buffer; ByteAt
 * and SetByte pick the store, so the code above them need not know which is live. Read and Write
 * go through Peek and Poke, which move one byte at a time. AddRam maps the region with a callback
 * that looks up the enabled state.
 */
#include "sim/hw/devices/ram.h"

#include <algorithm>
#include <cstring>

namespace sim::hw {

std::uint8_t Ram::ByteAt(std::uint64_t o) const {
  if (backing_) return backing_[o];
  auto it = pages_.find(o / kPage);
  // Reading creates no page; an untouched one reads as the fill.
  return it == pages_.end() ? fill_ : (*it->second)[o % kPage];
}

void Ram::SetByte(std::uint64_t o, std::uint8_t v) {
  if (backing_) {
    backing_[o] = v;
    return;
  }
  auto& page = pages_[o / kPage];
  if (!page) {
    page = std::make_unique<std::array<std::uint8_t, kPage>>();
    page->fill(fill_);
  }
  (*page)[o % kPage] = v;
}

void Ram::SetBacking(std::uint8_t* bytes) {
  // Without this return, passing the current buffer again would overwrite its live content with
  // the fill.
  if (bytes == backing_) return;
  std::uint8_t* from = backing_;
  if (bytes) {
    std::memset(bytes, fill_, std::size_t(size_));
    for (const auto& [index, page] : pages_) {
      const std::uint64_t at = index * kPage;
      // The last page may be partial: with size 0x1800, page 1 starts at 0x1000 and copies 0x800
      // bytes.
      std::memcpy(bytes + at, page->data(), std::size_t(std::min<std::uint64_t>(kPage, size_ - at)));
    }
    backing_ = bytes;
    pages_.clear();
  } else {
    backing_ = nullptr;
    // Only pages that hold something other than the fill take host memory again.
    std::array<std::uint8_t, kPage> blank;
    blank.fill(fill_);
    for (std::uint64_t at = 0; at < size_; at += kPage) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(kPage, size_ - at));
      if (std::memcmp(from + at, blank.data(), n) == 0) continue;
      auto page = std::make_unique<std::array<std::uint8_t, kPage>>(blank);
      std::memcpy(page->data(), from + at, n);
      pages_[at / kPage] = std::move(page);
    }
  }
}

AccessStatus Ram::Read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
  value = Peek(offset, width);
  return AccessStatus::Ok;
}

AccessStatus Ram::Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
  Poke(offset, width, value);
  return AccessStatus::Ok;
}

std::uint32_t Ram::Peek(std::uint32_t offset, unsigned width) const {
  std::uint32_t v = 0;
  // Little-endian: bytes 0x34, 0x12 at width 2 give 0x1234.
  for (unsigned i = 0; i < width; ++i) v |= std::uint32_t(ByteAt(std::uint64_t(offset) + i)) << (8 * i);
  return v;
}

bool Ram::Poke(std::uint32_t offset, unsigned width, std::uint32_t value) {
  // The 64-bit sum cannot wrap; an access crossing the end changes nothing.
  if (std::uint64_t(offset) + width > size_) return false;
  for (unsigned i = 0; i < width; ++i) SetByte(std::uint64_t(offset) + i, std::uint8_t(value >> (8 * i)));
  return true;
}

Ram& AddRam(Machine& m, std::string name, std::uint64_t base, std::uint64_t size, bool enabled) {
  auto& ram = m.Own<Ram>(std::move(name), size);
  ram.SetEnabled(enabled);
  m.Mem().Add(&ram, [&ram, base, size] { return Range{base, size, ram.Enabled()}; }, 0, kPriorityMemory);
  return ram;
}

}  // namespace sim::hw
