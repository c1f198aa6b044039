// Decoding of I/O and memory space, declared. A decoder is a source of one range that registers
// place and enable (a base-address register and its enable, a BAR and the command register, or a
// fixed range); an attachment puts a device on a decoder at an offset, with a priority. Where
// attachments overlap, the higher priority claims the access (a register window inside a larger
// block); one priority never overlaps another of its own on one decoder, and a register that a
// higher attachment covers entirely is unreachable: both are found by Validate when the board
// loads, not left as silent shadows.
//
// The map is flattened into a table of address segments, each with the attachments that cover it
// in priority order, and rebuilt only when the decode generation moves (a decoding register
// changed, a function was hidden, memory came up): an access costs a table lookup, not a walk of
// every mapping.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/hw/device.h"
#include "sim/hw/register_file.h"

namespace sim::hw {

struct Range {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  bool enabled = false;
  bool Holds(std::uint64_t addr, unsigned width) const {
    return enabled && addr >= base && addr + width <= base + size;
  }
};

// The block a 64-bit base register of the system agent places: bit 0 enables it, the address is
// the register's bits 38 and down, aligned to the block's size.
inline Range AgentBaseRange(std::uint64_t baseRegister, std::uint64_t size) {
  return {baseRegister & 0x7FFFFFFFFFull & ~(size - 1), size, (baseRegister & 1) != 0};
}

// Priorities of attachments. Memory lies below everything; a device's block above it; a window
// onto registers that another device models, inside a block, above that.
inline constexpr int kPriorityMemory = 0, kPriorityDevice = 1, kPriorityRegisterWindow = 2;

class AddressMap {
 public:
  using DecodeFn = std::function<Range()>;

  struct Attachment {
    RangeDevice* device;
    int decoder;
    std::uint64_t offset = 0;  // from the decoder's base
    std::uint64_t size = 0;    // 0: the decoder's whole range
    int priority = kPriorityDevice;
    // Restricts the attachment to some access widths (bit N set: width N bytes); 0 = any. An
    // access of another width passes to the attachment below.
    unsigned widths = 0;
  };

  // A named source of one range; returns its id for attachments.
  int AddDecoder(std::string name, DecodeFn range, bool fixed = false);
  // The decoder of that name (a block base such as "Rcba"), or -1.
  int FindDecoder(const std::string& name) const;
  void Attach(const Attachment& a);

  // A device on a range of its own.
  void Add(RangeDevice* device, DecodeFn range, unsigned widths = 0, int priority = kPriorityDevice);
  void AddFixed(RangeDevice* device, std::uint64_t base, std::uint64_t size, unsigned widths = 0,
                int priority = kPriorityDevice);

  struct Hit {
    RangeDevice* device = nullptr;
    std::uint32_t offset = 0;
    bool tracesItself = false;  // the device's own answer, kept with the decode
  };
  // Inline for the hot path: an access the table has answered since the last rebuild costs one
  // compare in a small direct-mapped cache (a poll repeats one address hundreds of thousands of
  // times). Valid for exactly as long as the flat table it was filled from.
  Hit Decode(std::uint64_t addr, unsigned width) const {
    const Memo& m = memo_[MemoSlot(addr, width)];
    if (builtAt_ == DecodeGeneration() && m.address == addr && m.width == width) return m.hit;
    return DecodeAndRemember(addr, width);
  }
  // The same answer computed from the decoders directly, for checking the flat table.
  Hit DecodeUncached(std::uint64_t addr, unsigned width) const;

  // Structural errors of the declaration, one line each (empty when sound).
  std::vector<std::string> Validate() const;
  std::size_t Attachments() const { return attachments_.size(); }

  // Where each attachment decodes now, in declaration order (for reports and dumps).
  struct Placement {
    const RangeDevice* device;
    std::string decoder;
    Range range;
    int priority;
  };
  std::vector<Placement> Placements() const;

 private:
  struct Decoder {
    std::string name;
    DecodeFn range;
    bool fixed;
  };
  struct Segment {
    std::uint64_t start, end;  // [start, end)
    std::uint32_t first, count;  // into candidates_
  };
  struct Memo {
    std::uint64_t address = 0;
    unsigned width = ~0u;  // no access has this width: empty
    Hit hit;
  };
  static constexpr std::size_t kMemo = 64;
  static std::size_t MemoSlot(std::uint64_t addr, unsigned width) {
    const auto a = std::uint32_t(addr);
    return (a ^ a >> 6 ^ width) & (kMemo - 1);
  }
  Range Placed(const Attachment& a, const Range& decoded) const;
  void Rebuild() const;
  Hit DecodeAndRemember(std::uint64_t addr, unsigned width) const;
  Hit DecodeInTable(std::uint64_t addr, unsigned width) const;

  std::vector<Decoder> decoders_;
  std::vector<Attachment> attachments_;
  // The flat table and what it was built from.
  mutable std::vector<Segment> segments_;
  mutable std::vector<std::uint32_t> candidates_;  // attachment indices, highest priority first
  mutable std::vector<Range> placed_;               // per attachment, at the last rebuild
  mutable std::uint64_t builtAt_ = 0;
  // The segments of the last few accesses (firmware alternates between a handful of places: the
  // configuration ports, a timer, a window).
  static constexpr std::size_t kRecent = 4;
  mutable std::size_t recent_[kRecent] = {};
  mutable std::size_t nextRecent_ = 0;
  // Answers of the table since its last rebuild, by address and width.
  mutable Memo memo_[kMemo] = {};
};

}  // namespace sim::hw
