// How a register is declared: once, in the header of its block, with its offset and its width (the
// value type), and its fields as named masks. The verbs of register_access.h take a register and
// the base of its block, so the width of an access comes from the declaration, never from the
// call site.
#pragma once
#include <cstdint>

namespace regs {

template <class T>
struct Register {
  using Value = T;
  std::uint32_t Offset;  // from the base of the block (a configuration function, a window, a port)
};
using Reg8 = Register<std::uint8_t>;
using Reg16 = Register<std::uint16_t>;
using Reg32 = Register<std::uint32_t>;

// A run of bits of a register that holds one value: the mask in place; the value sits at the
// mask's lowest bit.
template <class T>
struct Field {
  T Mask;
  constexpr unsigned Shift() const {
    unsigned s = 0;
    while (s < sizeof(T) * 8 && ((Mask >> s) & 1u) == 0) ++s;
    return s;
  }
  constexpr T Place(std::uint32_t value) const { return static_cast<T>((value << Shift()) & Mask); }
  constexpr std::uint32_t Of(T registerValue) const { return (registerValue & Mask) >> Shift(); }
};
using Field8 = Field<std::uint8_t>;
using Field16 = Field<std::uint16_t>;
using Field32 = Field<std::uint32_t>;

static_assert(Field16{0x0F00}.Shift() == 8 && Field16{0x0F00}.Place(0x3) == 0x0300);
static_assert(Field32{0x18}.Of(0x10) == 2);

// One element of a row of like registers (a register per port, per lane, per controller).
template <class T>
constexpr Register<T> Nth(Register<T> first, std::uint32_t index, std::uint32_t stride) {
  return {first.Offset + index * stride};
}

}  // namespace regs
