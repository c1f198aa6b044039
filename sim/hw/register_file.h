// Register semantics as data. A register file is a block of bytes where each register is
// described by its reset value and its read-only and write-1-to-clear masks; bus writes obey
// them, the hardware side sets bits directly. Bytes no register describes are plain storage.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim::hw {

struct RegisterSpec {
  std::uint32_t offset;
  std::uint8_t width;  // bytes: 1, 2 or 4
  std::uint32_t reset = 0;
  std::uint32_t readOnly = 0;
  std::uint32_t writeOneToClear = 0;
  const char* name = "";
  bool sticky = false;  // kept across a platform reset (resume-well or RTC-well registers)
};

class RegisterFile {
 public:
  explicit RegisterFile(std::uint32_t size, std::uint8_t fill = 0);

  void Define(const RegisterSpec& spec);
  void Define(std::span<const RegisterSpec> specs) {
    for (const auto& s : specs) Define(s);
  }

  std::uint32_t Size() const { return std::uint32_t(data_.size()); }
  bool Contains(std::uint32_t offset, unsigned width) const { return offset + width <= data_.size(); }

  // Raw content, no side effects: the hardware side of the register.
  std::uint32_t Get(std::uint32_t offset, unsigned width) const;
  void Set(std::uint32_t offset, unsigned width, std::uint32_t value);
  void SetBits(std::uint32_t offset, unsigned width, std::uint32_t bits) { Set(offset, width, Get(offset, width) | bits); }
  void ClearBits(std::uint32_t offset, unsigned width, std::uint32_t bits) { Set(offset, width, Get(offset, width) & ~bits); }

  // A write from the bus: read-only bits keep their value, write-1-to-clear bits clear where the
  // value has a one, everything else takes the value. Returns the new content.
  std::uint32_t BusWrite(std::uint32_t offset, unsigned width, std::uint32_t value);

  // Back to reset values; sticky registers keep theirs when keepSticky.
  void Reset(bool keepSticky);
  // Makes the current content the value a reset returns to (board initial content).
  void SetResetValue(std::uint32_t offset, unsigned width, std::uint32_t value);
  void MarkReadOnly(std::uint32_t offset, unsigned width, std::uint32_t mask);

  const RegisterSpec* Find(std::uint32_t offset) const;
  std::span<const RegisterSpec> Specs() const { return specs_; }

 private:
  std::vector<std::uint8_t> data_, reset_, readOnly_, w1c_, sticky_;
  std::vector<RegisterSpec> specs_;
};

}  // namespace sim::hw
