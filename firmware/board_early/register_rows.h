// Register tables of the board module: constexpr rows applied by one loop, so a table reads as
// data in the order it is applied.
#pragma once
#include <cstddef>

#include "firmware/board_early/board_access.h"

namespace board_early {

struct RegisterRow {
  UINT32 address;  // offset from the base the table is applied at
  UINT8 width;     // 8, 16 or 32
  RowOp op;
  RowWhen when;
  UINT32 andMask;  // AndThenOr only
  UINT32 value;    // the value written, or the OR value
};

constexpr RegisterRow WriteRow(UINT32 address, UINT8 width, UINT32 value, RowWhen when = RowWhen::Always) {
  return {address, width, RowOp::Write, when, 0, value};
}
constexpr RegisterRow OrRow(UINT32 address, UINT8 width, UINT32 orValue, RowWhen when = RowWhen::Always) {
  return {address, width, RowOp::AndThenOr, when, 0xFFFFFFFFu, orValue};
}

// Verbs is a reg::Verbs instantiation (Io, Mem or Cfg).
template <class Verbs>
void ApplyRow(const RegisterRow& row, UINT32 base) {
  using Address = typename Verbs::Address;
  const auto a = static_cast<Address>(base + row.address);
  switch (row.width) {
    case 8:
      if (row.op == RowOp::Write) Verbs::Write8(a, static_cast<UINT8>(row.value));
      else Verbs::AndThenOr8(a, static_cast<UINT8>(row.andMask), static_cast<UINT8>(row.value));
      break;
    case 16:
      if (row.op == RowOp::Write) Verbs::Write16(a, static_cast<UINT16>(row.value));
      else Verbs::AndThenOr16(a, static_cast<UINT16>(row.andMask), static_cast<UINT16>(row.value));
      break;
    default:
      if (row.op == RowOp::Write) Verbs::Write32(a, row.value);
      else Verbs::AndThenOr32(a, row.andMask, row.value);
      break;
  }
}

template <class Verbs, size_t N>
void ApplyRows(const RegisterRow (&rows)[N], UINT32 base, UINT8 series) {
  for (const RegisterRow& row : rows)
    if (RowApplies(row.when, series)) ApplyRow<Verbs>(row, base);
}

}  // namespace board_early
