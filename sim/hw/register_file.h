// Register semantics as data. A register file is a block of bytes where each register is
// described once: reset value, the power well it lives in, read-only and write-1-to-clear masks,
// the access widths it answers, a condition that enables writes, a computed read and an action
// after a write. Every bus access goes through the one splice here, so a device never does byte
// or overlap arithmetic of its own. Bytes no register describes are plain storage in the core
// well. Both register blocks and PCI functions hold one of these.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/hw/space.h"

namespace sim::hw {

// Where a register keeps its power. The core well is lost on every reset; the resume well is
// powered in sleep states and across resets and lost only when the platform loses power; the RTC
// well runs from the coin cell and keeps its content through all of them.
enum class Well : std::uint8_t { Core, Resume, Rtc };

// What happened to the platform between two boots.
enum class ResetKind : std::uint8_t {
  Warm,       // the processor and the core well (a soft or hard reset)
  Cold,       // a full reset: the main supplies cycle, the resume well stays powered
  PowerLoss,  // the platform lost its supply; only the coin cell kept the RTC well
};

constexpr bool WellClearedBy(Well well, ResetKind kind) {
  switch (well) {
    case Well::Core: return true;
    case Well::Resume: return kind == ResetKind::PowerLoss;
    case Well::Rtc: return false;
  }
  return true;
}

// Width bits for `RegisterSpec::widths`: bit N set, an access of N bytes is answered.
inline constexpr std::uint8_t kWidth8 = 1u << 1, kWidth16 = 1u << 2, kWidth32 = 1u << 4;

struct RegisterSpec {
  std::uint32_t offset;
  std::uint8_t width;  // bytes: 1, 2 or 4
  std::uint32_t reset = 0;
  std::uint32_t readOnly = 0;
  std::uint32_t writeOneToClear = 0;
  const char* name = "";
  Well well = Well::Core;
  // Access widths the register answers; an access of another width that touches it is a device
  // error. 0: any width.
  std::uint8_t widths = 0;
  // The register places or enables a decode (a base address, a decode enable): a write that
  // changes it tells the machine to resolve its address maps again.
  bool decodes = false;
};

// What an after-write action is told: the register's content before and after the write, the
// value the access carried aligned to the register, and which of the register's bits the access
// covered.
struct RegisterWrite {
  std::uint32_t before, now, value, covered;
  bool Wrote(std::uint32_t bits) const { return (covered & bits) == bits; }
  bool Set(std::uint32_t bits) const { return (value & covered & bits) != 0; }
  bool Rose(std::uint32_t bits) const { return (now & bits) && !(before & bits); }
  bool Fell(std::uint32_t bits) const { return !(now & bits) && (before & bits); }
};

class RegisterFile {
 public:
  using ComputedRead = std::function<std::uint32_t(std::uint32_t stored)>;
  using WriteEnable = std::function<bool()>;
  using AfterWrite = std::function<void(const RegisterWrite&)>;

  explicit RegisterFile(std::uint32_t size, std::uint8_t fill = 0);

  // Declares a register; a register at the same offset is replaced, one that overlaps another
  // register partly is a modelling error.
  void Define(const RegisterSpec& spec);
  void Define(std::span<const RegisterSpec> specs) {
    for (const auto& s : specs) Define(s);
  }
  // Behaviour of a declared register, by its offset.
  void OnRead(std::uint32_t offset, ComputedRead read);
  void WritableWhen(std::uint32_t offset, WriteEnable enable);
  void OnWrite(std::uint32_t offset, AfterWrite action);

  std::uint32_t Size() const { return std::uint32_t(data_.size()); }
  bool Contains(std::uint32_t offset, unsigned width) const { return offset + width <= data_.size(); }

  // The bus side: widths checked, computed reads spliced in, masks, write enables and
  // after-write actions applied. Unclaimed outside the file.
  AccessStatus Read(std::uint32_t offset, unsigned width, std::uint32_t& value) const {
    // Inline for the common case, an access of exactly one register (a poll of a timer or a
    // status): the same rules as the general path, for one register (its widths, then its
    // computed read).
    if (Contains(offset, width)) {
      if (const int o = owner_[offset]; o >= 0 && specs_[o].offset == offset && specs_[o].width == width) {
        const RegisterSpec& s = specs_[o];
        if (s.widths != 0 && !(s.widths & (1u << width))) return AccessStatus::DeviceError;
        const std::uint32_t v = Get(offset, width);
        const Behaviour& b = behaviour_[o];
        value = b.read ? b.read(v) & (width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) : v;
        return AccessStatus::Ok;
      }
    }
    return ReadSpanning(offset, width, value);
  }
  AccessStatus Write(std::uint32_t offset, unsigned width, std::uint32_t value);
  // What a read would return, computed reads included, without side effects.
  std::uint32_t Peek(std::uint32_t offset, unsigned width) const;

  // Raw content, no side effects: the hardware side of the register.
  std::uint32_t Get(std::uint32_t offset, unsigned width) const {
    if (offset + width <= data_.size()) {
      // The host is little-endian like the platform. Fixed sizes: a copy of a variable size is a
      // library call, and this is on every access.
      const std::uint8_t* p = &data_[offset];
      switch (width) {
        case 1: return *p;
        case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 4: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
        default: break;
      }
    }
    return GetPartial(offset, width);
  }
  void Set(std::uint32_t offset, unsigned width, std::uint32_t value);
  void SetBits(std::uint32_t offset, unsigned width, std::uint32_t bits) { Set(offset, width, Get(offset, width) | bits); }
  void ClearBits(std::uint32_t offset, unsigned width, std::uint32_t bits) { Set(offset, width, Get(offset, width) & ~bits); }

  // Registers of the wells this kind of reset clears go back to their reset values.
  void Reset(ResetKind kind);
  // Board content: makes the value the one a reset returns to (a strap, an identifier, the
  // state a well was left in before the run).
  void SetResetValue(std::uint32_t offset, unsigned width, std::uint32_t value);
  void MarkReadOnly(std::uint32_t offset, unsigned width, std::uint32_t mask);

  const RegisterSpec* Find(std::uint32_t offset) const;
  std::span<const RegisterSpec> Specs() const { return specs_; }

 private:
  struct Behaviour {
    ComputedRead read;
    WriteEnable enable;
    AfterWrite after;
  };
  // Index of the register holding a byte, or -1.
  int Owner(std::uint32_t byte) const { return owner_[byte]; }
  // The registers an access touches, in address order (at most four).
  unsigned Touched(std::uint32_t offset, unsigned width, int (&out)[4]) const;
  bool WidthRefused(std::uint32_t offset, unsigned width, int (&touched)[4], unsigned n) const;
  std::uint32_t Spliced(std::uint32_t offset, unsigned width) const;
  std::uint32_t GetPartial(std::uint32_t offset, unsigned width) const;
  // An access of part of a register, of several, or of plain storage.
  AccessStatus ReadSpanning(std::uint32_t offset, unsigned width, std::uint32_t& value) const;
  Behaviour& BehaviourOf(std::uint32_t offset, const char* what);

  std::vector<std::uint8_t> data_, reset_, readOnly_, w1c_;
  std::vector<Well> well_;
  std::vector<std::int16_t> owner_;
  std::vector<RegisterSpec> specs_;
  std::vector<Behaviour> behaviour_;  // parallel to specs_
  bool anySpecial_ = false;           // some register has a width rule, a hook or a decode flag
  bool anyWidthRule_ = false;
};

// Address decode depends on registers (base addresses, decode enables), on signals (a function
// hidden) and on a few device states (memory trained). Whatever changes one of them moves this
// generation on; address maps resolve their flat tables again when they see it move, and only
// then.
namespace detail {
inline std::uint64_t decodeGeneration = 1;
}
inline std::uint64_t DecodeGeneration() { return detail::decodeGeneration; }
inline void DecodeChanged() { ++detail::decodeGeneration; }

}  // namespace sim::hw
