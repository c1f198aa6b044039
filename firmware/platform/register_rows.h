// The one row format of every register table and the one loop that applies a table: a table is
// data, read in the order it is applied. A row says the width, the operation, when it applies,
// the address (from the base the table is applied at), the AND mask and the OR value.
//
// The condition is data too: which hub series a row is for and, optionally, a strap bit that must
// read clear (the strap is read afresh for each such row, through the reader the caller gives). A
// table is applied through a bus's verbs (reg::Io, reg::Mem, a configuration bus, CMOS), so the
// same rows serve every space.
#pragma once
#include <cstddef>
#include <cstdint>

#include "firmware/platform/hub_identity.h"

namespace fwlib {

enum class RowOp : std::uint8_t {
  Write,      // OR value written as it is
  AndThenOr,  // (old AND mask) OR value: one read, one write
  Read,       // a read whose value is not used: it pushes posted writes out before what follows
};

enum class RowWhen : std::uint8_t { Always, Series8C, Series9C, NotSeries9C };

constexpr bool RowApplies(RowWhen when, std::uint8_t series) {
  switch (when) {
    case RowWhen::Always: return true;
    case RowWhen::Series8C: return series == HubSeries8C;
    case RowWhen::Series9C: return series == HubSeries9C;
    case RowWhen::NotSeries9C: return series != HubSeries9C;
  }
  return false;
}

struct RegisterRow {
  std::uint8_t Width;  // 8, 16 or 32
  RowOp Op;
  RowWhen When;
  std::uint8_t StrapClear;  // 0, or a strap bit that must read clear for the row to apply
  std::uint32_t Address;
  std::uint32_t AndMask;  // AndThenOr only
  std::uint32_t OrValue;  // the value written, or the OR value
};
static_assert(sizeof(RegisterRow) == 16);

template <class T>
constexpr std::uint8_t WidthOf() { return static_cast<std::uint8_t>(sizeof(T) * 8); }

constexpr RegisterRow WriteRow(std::uint8_t width, std::uint32_t address, std::uint32_t value,
                               RowWhen when = RowWhen::Always) {
  return {width, RowOp::Write, when, 0, address, 0, value};
}
constexpr RegisterRow AndThenOrRow(std::uint8_t width, std::uint32_t address, std::uint32_t andMask,
                                   std::uint32_t orValue, RowWhen when = RowWhen::Always) {
  return {width, RowOp::AndThenOr, when, 0, address, andMask, orValue};
}
constexpr RegisterRow OrRow(std::uint8_t width, std::uint32_t address, std::uint32_t orValue,
                            RowWhen when = RowWhen::Always) {
  return AndThenOrRow(width, address, 0xFFFFFFFFu, orValue, when);
}
constexpr RegisterRow AndRow(std::uint8_t width, std::uint32_t address, std::uint32_t andMask,
                             RowWhen when = RowWhen::Always) {
  return AndThenOrRow(width, address, andMask, 0, when);
}
constexpr RegisterRow ReadRow(std::uint8_t width, std::uint32_t address, RowWhen when = RowWhen::Always) {
  return {width, RowOp::Read, when, 0, address, 0, 0};
}

// The same rows on a declared register: the width is the register's.
template <class T>
constexpr RegisterRow WriteRow(regs::Register<T> r, std::uint32_t value, RowWhen when = RowWhen::Always) {
  return WriteRow(WidthOf<T>(), r.Offset, value, when);
}
template <class T>
constexpr RegisterRow AndThenOrRow(regs::Register<T> r, std::uint32_t andMask, std::uint32_t orValue,
                                   RowWhen when = RowWhen::Always) {
  return AndThenOrRow(WidthOf<T>(), r.Offset, andMask, orValue, when);
}
template <class T>
constexpr RegisterRow OrRow(regs::Register<T> r, std::uint32_t orValue, RowWhen when = RowWhen::Always) {
  return OrRow(WidthOf<T>(), r.Offset, orValue, when);
}
template <class T>
constexpr RegisterRow AndRow(regs::Register<T> r, std::uint32_t andMask, RowWhen when = RowWhen::Always) {
  return AndRow(WidthOf<T>(), r.Offset, andMask, when);
}
template <class T>
constexpr RegisterRow ReadRow(regs::Register<T> r, RowWhen when = RowWhen::Always) {
  return ReadRow(WidthOf<T>(), r.Offset, when);
}

// The same row, applied only while `strapBit` of the strap reads clear.
constexpr RegisterRow WhileStrapClear(std::uint8_t strapBit, RegisterRow row) {
  row.StrapClear = strapBit;
  return row;
}

// What the conditions are decided on: the series, and where the strap comes from (null when the
// table has no strap conditions; a row with one then does not apply).
struct RowContext {
  std::uint8_t Series;
  std::uint8_t (*ReadStrap)();
};

inline bool RowApplies(const RegisterRow& row, const RowContext& context) {
  if (!RowApplies(row.When, context.Series)) return false;
  if (row.StrapClear == 0) return true;
  return context.ReadStrap != nullptr && (context.ReadStrap() & row.StrapClear) == 0;
}

// A view on a constant table.
struct RegisterRows {
  const RegisterRow* Rows;
  std::uint32_t Count;
  template <std::size_t N>
  constexpr RegisterRows(const RegisterRow (&rows)[N]) : Rows(rows), Count(N) {}
  constexpr RegisterRows(const RegisterRow* rows, std::uint32_t count) : Rows(rows), Count(count) {}
};

template <class Verbs, class T>
void ApplyRowAs(const RegisterRow& row, typename Verbs::Address a) {
  switch (row.Op) {
    case RowOp::Write: Verbs::template Write<T>(a, static_cast<T>(row.OrValue)); break;
    case RowOp::AndThenOr:
      Verbs::template AndThenOr<T>(a, static_cast<T>(row.AndMask), static_cast<T>(row.OrValue));
      break;
    case RowOp::Read: static_cast<void>(Verbs::template Read<T>(a)); break;  // the read is the point
  }
}

template <class Verbs>
void ApplyRow(const RegisterRow& row, std::uint32_t base) {
  const auto a = static_cast<typename Verbs::Address>(base + row.Address);
  if (row.Width == 8) ApplyRowAs<Verbs, std::uint8_t>(row, a);
  else if (row.Width == 16) ApplyRowAs<Verbs, std::uint16_t>(row, a);
  else ApplyRowAs<Verbs, std::uint32_t>(row, a);
}

// The one loop: every row of the table whose condition holds, in table order.
template <class Verbs>
void ApplyRows(RegisterRows table, std::uint32_t base, const RowContext& context) {
  for (std::uint32_t i = 0; i < table.Count; ++i)
    if (RowApplies(table.Rows[i], context)) ApplyRow<Verbs>(table.Rows[i], base);
}
template <class Verbs>
void ApplyRows(RegisterRows table, std::uint32_t base, std::uint8_t series) {
  ApplyRows<Verbs>(table, base, RowContext{series, nullptr});
}

}  // namespace fwlib
