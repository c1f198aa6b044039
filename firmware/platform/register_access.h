// One verb set at every width over every address space the firmware reaches:
//   Read, Write, Or, And, AndThenOr
// AndThenOr is the one read-modify-write convention of the system: new = (old AND andMask) OR
// orValue, with exactly one read and one write of the stated width. Or and And are the two
// special cases of it.
//
// A bus is a type with static Read<T>(Address) and Write<T>(Address, T); every verb is built once
// from those two, so each address space only says how a single access is made.
//
// Besides the five, the shapes the modules need again and again, built from them:
//   UpdateIfDifferent  read-modify-write that writes only when the value changes, and says so
//   WhileChanged       save a register, change it, run a step, put it back (or close it)
//   ReadField, WriteField  a named field of a register, at its place
// Each verb also takes a declared register and the base of its block (registers/register.h):
// the width then comes from the declaration.
#pragma once
#include <cstdint>
#include <limits>

#include "firmware/platform/cpu_primitives.h"
#include "firmware/platform/registers/register.h"

namespace reg {

template <class Bus>
struct Verbs {
  using Address = typename Bus::Address;

  template <class T>
  static T Read(Address a) { return Bus::template Read<T>(a); }
  template <class T>
  static void Write(Address a, T value) { Bus::template Write<T>(a, value); }
  template <class T>
  static T AndThenOr(Address a, T andMask, T orValue) {
    const T value = static_cast<T>((Read<T>(a) & andMask) | orValue);
    Write<T>(a, value);
    return value;
  }
  template <class T>
  static T Or(Address a, T orValue) { return AndThenOr<T>(a, std::numeric_limits<T>::max(), orValue); }
  template <class T>
  static T And(Address a, T andMask) { return AndThenOr<T>(a, andMask, 0); }

  // Writes (old AND andMask) OR orValue only when that differs from old; true when it wrote.
  template <class T>
  [[nodiscard]] static bool UpdateIfDifferent(Address a, T andMask, T orValue) {
    const T old = Read<T>(a);
    const T value = static_cast<T>((old & andMask) | orValue);
    if (value == old) return false;
    Write<T>(a, value);
    return true;
  }

  // A change of a register for the length of one step: `during` is applied to the saved value
  // before the step (written always, or only when it differs), `after` to the saved value once
  // the step is done. The default `after` puts the register back as it was.
  template <class T>
  struct Change {
    T AndMask;
    T OrValue;
    constexpr T Of(T value) const { return static_cast<T>((value & AndMask) | OrValue); }
  };
  enum class ChangeWrite : std::uint8_t { Always, WhenDifferent };
  template <class T, class Step>
  static T WhileChanged(Address a, Change<T> during, Step step, Change<T> after = {std::numeric_limits<T>::max(), 0},
                        ChangeWrite write = ChangeWrite::Always) {
    const T saved = Read<T>(a);
    const T changed = during.Of(saved);
    if (write == ChangeWrite::Always || changed != saved) Write<T>(a, changed);
    step();
    Write<T>(a, after.Of(saved));
    return saved;
  }

  template <class T>
  static std::uint32_t ReadField(Address a, regs::Field<T> field) { return field.Of(Read<T>(a)); }
  template <class T>
  static T WriteField(Address a, regs::Field<T> field, std::uint32_t value) {
    return AndThenOr<T>(a, static_cast<T>(~field.Mask), field.Place(value));
  }

  // The same verbs on a declared register of a block whose base is `base`.
  template <class T>
  static T Read(Address base, regs::Register<T> r) { return Read<T>(At(base, r)); }
  template <class T>
  static void Write(Address base, regs::Register<T> r, T value) { Write<T>(At(base, r), value); }
  template <class T>
  static T AndThenOr(Address base, regs::Register<T> r, T andMask, T orValue) {
    return AndThenOr<T>(At(base, r), andMask, orValue);
  }
  template <class T>
  static T Or(Address base, regs::Register<T> r, T orValue) { return Or<T>(At(base, r), orValue); }
  template <class T>
  static T And(Address base, regs::Register<T> r, T andMask) { return And<T>(At(base, r), andMask); }
  template <class T>
  [[nodiscard]] static bool UpdateIfDifferent(Address base, regs::Register<T> r, T andMask, T orValue) {
    return UpdateIfDifferent<T>(At(base, r), andMask, orValue);
  }
  template <class T>
  static std::uint32_t ReadField(Address base, regs::Register<T> r, regs::Field<T> field) {
    return ReadField<T>(At(base, r), field);
  }
  template <class T>
  static T WriteField(Address base, regs::Register<T> r, regs::Field<T> field, std::uint32_t value) {
    return WriteField<T>(At(base, r), field, value);
  }
  template <class T>
  static constexpr Address At(Address base, regs::Register<T> r) { return static_cast<Address>(base + r.Offset); }

  static std::uint8_t Read8(Address a) { return Read<std::uint8_t>(a); }
  static std::uint16_t Read16(Address a) { return Read<std::uint16_t>(a); }
  static std::uint32_t Read32(Address a) { return Read<std::uint32_t>(a); }
  static void Write8(Address a, std::uint8_t v) { Write<std::uint8_t>(a, v); }
  static void Write16(Address a, std::uint16_t v) { Write<std::uint16_t>(a, v); }
  static void Write32(Address a, std::uint32_t v) { Write<std::uint32_t>(a, v); }
  static std::uint8_t Or8(Address a, std::uint8_t orValue) { return Or<std::uint8_t>(a, orValue); }
  static std::uint16_t Or16(Address a, std::uint16_t orValue) { return Or<std::uint16_t>(a, orValue); }
  static std::uint32_t Or32(Address a, std::uint32_t orValue) { return Or<std::uint32_t>(a, orValue); }
  static std::uint8_t And8(Address a, std::uint8_t andMask) { return And<std::uint8_t>(a, andMask); }
  static std::uint16_t And16(Address a, std::uint16_t andMask) { return And<std::uint16_t>(a, andMask); }
  static std::uint32_t And32(Address a, std::uint32_t andMask) { return And<std::uint32_t>(a, andMask); }
  static std::uint8_t AndThenOr8(Address a, std::uint8_t andMask, std::uint8_t orValue) {
    return AndThenOr<std::uint8_t>(a, andMask, orValue);
  }
  static std::uint16_t AndThenOr16(Address a, std::uint16_t andMask, std::uint16_t orValue) {
    return AndThenOr<std::uint16_t>(a, andMask, orValue);
  }
  static std::uint32_t AndThenOr32(Address a, std::uint32_t andMask, std::uint32_t orValue) {
    return AndThenOr<std::uint32_t>(a, andMask, orValue);
  }
};

// I/O ports.
struct IoBus {
  using Address = std::uint16_t;
  template <class T>
  static T Read(Address port) {
    if constexpr (sizeof(T) == 1) return cpu::IoRead8(port);
    else if constexpr (sizeof(T) == 2) return cpu::IoRead16(port);
    else return cpu::IoRead32(port);
  }
  template <class T>
  static void Write(Address port, T v) {
    if constexpr (sizeof(T) == 1) cpu::IoWrite8(port, v);
    else if constexpr (sizeof(T) == 2) cpu::IoWrite16(port, v);
    else cpu::IoWrite32(port, v);
  }
};

// Physical memory and memory-mapped registers.
struct MemBus {
  using Address = std::uint32_t;
  template <class T>
  static T Read(Address a) {
    if constexpr (sizeof(T) == 1) return cpu::MemRead8(a);
    else if constexpr (sizeof(T) == 2) return cpu::MemRead16(a);
    else return cpu::MemRead32(a);
  }
  template <class T>
  static void Write(Address a, T v) {
    if constexpr (sizeof(T) == 1) cpu::MemWrite8(a, v);
    else if constexpr (sizeof(T) == 2) cpu::MemWrite16(a, v);
    else cpu::MemWrite32(a, v);
  }
};

using Io = Verbs<IoBus>;
using Mem = Verbs<MemBus>;

}  // namespace reg
