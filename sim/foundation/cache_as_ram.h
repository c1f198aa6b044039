// The processor's cache-as-RAM at the platform address the board gives, mapped at that very
// address inside the (32-bit) host process. The Foundation keeps its services table, HOB list and
// pool there, so every pointer the firmware stores in a record is an address the firmware could
// really have had, and two runs of one board give the same bytes. A mapping that the host already
// uses at that address is refused, never moved elsewhere.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "sim/board/board_node.h"

namespace sim::foundation {

// The board asked for a base the host cannot give: a board error (one line, exit status 2).
struct CacheAsRamUnavailable : board::BoardError {
  using board::BoardError::BoardError;
};

class CacheAsRam {
 public:
  CacheAsRam(std::uint32_t base, std::uint32_t size);
  ~CacheAsRam();
  CacheAsRam(const CacheAsRam&) = delete;
  CacheAsRam& operator=(const CacheAsRam&) = delete;

  std::uint32_t Base() const { return base_; }
  std::uint32_t Size() const { return size_; }
  std::uint8_t* At(std::uint32_t address) const;

 private:
  std::uint32_t base_, size_;
  void* mapped_ = nullptr;
};

}  // namespace sim::foundation
