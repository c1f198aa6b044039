/*
 * Keeps content, reset values, masks, wells and owners as parallel per-byte arrays, beside a list
 * of register descriptions and their hooks. Define comes first, since hooks attach only to a
 * declared register. A bus write passes width rules, write enables and masks before the
 * after-write actions run, while Get and Set bypass all of these for the hardware side. Changes to
 * decode registers move the global decode generation, which tells address maps to resolve again.
 */
#include "sim/hw/register_file.h"

#include <cstring>
#include <stdexcept>

namespace sim::hw {


RegisterFile::RegisterFile(std::uint32_t size, std::uint8_t fill)
    : data_(size, fill), reset_(size, fill), readOnly_(size, 0), w1c_(size, 0), well_(size, Well::Core), owner_(size, -1) {}

void RegisterFile::Define(const RegisterSpec& spec) {
  if (!Contains(spec.offset, spec.width) || (spec.width != 1 && spec.width != 2 && spec.width != 4))
    throw std::logic_error(std::string("register outside its block or of no width: ") + spec.name);
  int index = -1;
  for (std::size_t i = 0; i < specs_.size(); ++i)
    if (specs_[i].offset == spec.offset) index = int(i);
  // Both throws come before anything changes, so a rejected definition leaves the file as it was.
  // Widening a 2-byte register at 0x10 to 4 bytes fails if another starts at 0x12.
  for (unsigned i = 0; i < spec.width; ++i) {
    const int o = owner_[spec.offset + i];
    if (o >= 0 && o != index) throw std::logic_error(std::string("register overlaps ") + specs_[o].name + ": " + spec.name);
  }
  if (index >= 0) {
    // A redefinition may be narrower: the bytes it gives up become plain storage again.
    for (unsigned i = 0; i < specs_[index].width; ++i) owner_[specs_[index].offset + i] = -1;
    // Hooks already attached stay with the register; only its description is replaced.
    specs_[index] = spec;
  } else {
    index = int(specs_.size());
    specs_.push_back(spec);
    behaviour_.emplace_back();
  }
  for (unsigned i = 0; i < spec.width; ++i) {
    const std::uint32_t o = spec.offset + i;
    // Lowest byte first: reset 0x1234 puts 0x34 at the offset and 0x12 after it. The current
    // content is overwritten as well.
    reset_[o] = data_[o] = std::uint8_t(spec.reset >> (8 * i));
    readOnly_[o] = std::uint8_t(spec.readOnly >> (8 * i));
    w1c_[o] = std::uint8_t(spec.writeOneToClear >> (8 * i));
    well_[o] = spec.well;
    owner_[o] = std::int16_t(index);
  }
  anySpecial_ |= spec.widths != 0 || spec.decodes;
  anyWidthRule_ |= spec.widths != 0;
}

RegisterFile::Behaviour& RegisterFile::BehaviourOf(std::uint32_t offset, const char* what) {
  const int o = offset < owner_.size() ? owner_[offset] : -1;
  if (o < 0 || specs_[o].offset != offset)
    throw std::logic_error(std::string(what) + " for an undeclared register at offset " + std::to_string(offset));
  // Without this flag Write would not look up the registers it touches, and their hooks would not
  // run. The returned reference holds only until Define adds another register.
  anySpecial_ = true;
  return behaviour_[o];
}

void RegisterFile::OnRead(std::uint32_t offset, ComputedRead read) { BehaviourOf(offset, "computed read").read = std::move(read); }
void RegisterFile::WritableWhen(std::uint32_t offset, WriteEnable enable) {
  BehaviourOf(offset, "write enable").enable = std::move(enable);
}
void RegisterFile::OnWrite(std::uint32_t offset, AfterWrite action) { BehaviourOf(offset, "after-write action").after = std::move(action); }

unsigned RegisterFile::Touched(std::uint32_t offset, unsigned width, int (&out)[4]) const {
  unsigned n = 0;
  for (unsigned i = 0; i < width; ++i) {
    const int o = owner_[offset + i];
    // A register's bytes are adjacent, so comparing with the last entry is enough to list it once.
    if (o >= 0 && (n == 0 || out[n - 1] != o)) out[n++] = o;
  }
  return n;
}

bool RegisterFile::WidthRefused(std::uint32_t offset, unsigned width, int (&touched)[4], unsigned n) const {
  for (unsigned k = 0; k < n; ++k)
    if (specs_[touched[k]].widths != 0 && !(specs_[touched[k]].widths & (1u << width))) return true;
  return false;
}

std::uint32_t RegisterFile::GetPartial(std::uint32_t offset, unsigned width) const {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < width && offset + i < data_.size(); ++i) v |= std::uint32_t(data_[offset + i]) << (8 * i);
  return v;
}

// Ignores masks, write enables and hooks. Touching a decode register moves the generation even if
// the value stays the same.
void RegisterFile::Set(std::uint32_t offset, unsigned width, std::uint32_t value) {
  bool decodes = false;
  for (unsigned i = 0; i < width && offset + i < data_.size(); ++i) {
    data_[offset + i] = std::uint8_t(value >> (8 * i));
    decodes |= anySpecial_ && owner_[offset + i] >= 0 && specs_[owner_[offset + i]].decodes;
  }
  if (decodes) DecodeChanged();
}

std::uint32_t RegisterFile::Spliced(std::uint32_t offset, unsigned width) const {
  std::uint32_t v = Get(offset, width);
  if (!anySpecial_) return v;
  // The common case: an access of exactly one register.
  if (const int o = owner_[offset]; o >= 0 && specs_[o].offset == offset && specs_[o].width == width) {
    const Behaviour& b = behaviour_[o];
    return b.read ? b.read(v) & std::uint32_t(WidthMask(width)) : v;
  }
  int touched[4];
  const unsigned n = Touched(offset, width, touched);
  for (unsigned k = 0; k < n; ++k) {
    const Behaviour& b = behaviour_[touched[k]];
    if (!b.read) continue;
    const RegisterSpec& s = specs_[touched[k]];
    // The hook gets the whole register even if one byte is wanted. If a 4-byte register at 0x10
    // computes 0x11223344, a byte read at 0x12 returns 0x22.
    const std::uint32_t computed = b.read(Get(s.offset, s.width));
    // The bytes of the register that this access covers, moved to their place in the value.
    for (unsigned i = 0; i < width; ++i) {
      const std::uint32_t o = offset + i;
      if (o < s.offset || o >= s.offset + s.width) continue;
      const std::uint32_t byte = (computed >> (8 * (o - s.offset))) & 0xFF;
      v = (v & ~(0xFFu << (8 * i))) | byte << (8 * i);
    }
  }
  return v;
}

AccessStatus RegisterFile::ReadSpanning(std::uint32_t offset, unsigned width, std::uint32_t& value) const {
  if (anySpecial_ && anyWidthRule_) {
    int touched[4];
    const unsigned n = Touched(offset, width, touched);
    if (WidthRefused(offset, width, touched, n)) return AccessStatus::DeviceError;
  }
  value = Spliced(offset, width);
  return AccessStatus::Ok;
}

std::uint32_t RegisterFile::Peek(std::uint32_t offset, unsigned width) const {
  if (!Contains(offset, width)) return std::uint32_t(WidthMask(width));
  // Width rules do not apply here, but computed reads do run, so a hook with side effects would
  // break the promise of a peek.
  return Spliced(offset, width);
}

AccessStatus RegisterFile::Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
  if (!Contains(offset, width)) return AccessStatus::Unclaimed;
  int touched[4];
  const unsigned n = anySpecial_ ? Touched(offset, width, touched) : 0;
  if (n && anyWidthRule_ && WidthRefused(offset, width, touched, n)) return AccessStatus::DeviceError;
  // Old values and enables are sampled before any byte changes, so a write that flips its own lock
  // is judged by the lock's earlier state.
  std::uint32_t before[4];
  bool enabled[4];
  for (unsigned k = 0; k < n; ++k) {
    const RegisterSpec& s = specs_[touched[k]];
    before[k] = Get(s.offset, s.width);
    enabled[k] = !behaviour_[touched[k]].enable || behaviour_[touched[k]].enable();
  }
  for (unsigned i = 0; i < width; ++i) {
    const std::uint32_t o = offset + i;
    if (n) {
      // A register whose write enable is off keeps its bytes; the access itself is taken.
      const int owner = owner_[o];
      bool held = false;
      for (unsigned k = 0; k < n; ++k) held |= touched[k] == owner && !enabled[k];
      if (held) continue;
    }
    const std::uint8_t v = std::uint8_t(value >> (8 * i));
    const std::uint8_t ro = readOnly_[o], w1c = w1c_[o], old = data_[o];
    // Read-only bits win over the other masks. With old 0xC5, written 0x7A, read-only 0x0F and
    // write-1-to-clear 0xC0, the three parts are 0x05, 0x30 and 0x80, giving 0xB5.
    data_[o] = std::uint8_t((old & ro) | (v & ~ro & ~w1c) | (old & w1c & ~v & ~ro));
  }
  bool decodeChanged = false;
  // Actions run in address order once all bytes are stored, even for a register whose write was
  // held. They must not call Define, which could move the specs and hooks in use here.
  for (unsigned k = 0; k < n; ++k) {
    const RegisterSpec& s = specs_[touched[k]];
    const std::uint32_t now = Get(s.offset, s.width);
    decodeChanged |= s.decodes && now != before[k];
    const Behaviour& b = behaviour_[touched[k]];
    if (!b.after) continue;
    // The access's value and coverage in the register's own bit positions.
    std::uint32_t aligned = 0, covered = 0;
    for (unsigned i = 0; i < width; ++i) {
      const std::uint32_t o = offset + i;
      if (o < s.offset || o >= s.offset + s.width) continue;
      // A byte write of 0x80 at 0x07, into a 2-byte register at 0x06, gives value 0x8000 and
      // coverage 0xFF00.
      aligned |= ((value >> (8 * i)) & 0xFF) << (8 * (o - s.offset));
      covered |= 0xFFu << (8 * (o - s.offset));
    }
    b.after({before[k], now, aligned, covered});
  }
  if (decodeChanged) DecodeChanged();
  return AccessStatus::Ok;
}

void RegisterFile::Reset(ResetKind kind) {
  DecodeChanged();
  // Bytes go straight back to their reset values, without after-write actions.
  for (std::size_t i = 0; i < data_.size(); ++i)
    if (WellClearedBy(well_[i], kind)) data_[i] = reset_[i];
}

void RegisterFile::SetResetValue(std::uint32_t offset, unsigned width, std::uint32_t value) {
  Set(offset, width, value);
  DecodeChanged();
  // Define overwrites reset values, so board content has to be set after the register is declared.
  for (unsigned i = 0; i < width && offset + i < data_.size(); ++i) reset_[offset + i] = std::uint8_t(value >> (8 * i));
}

void RegisterFile::MarkReadOnly(std::uint32_t offset, unsigned width, std::uint32_t mask) {
  // Bits are only added to the mask; a later Define of the register replaces it.
  for (unsigned i = 0; i < width && offset + i < data_.size(); ++i) readOnly_[offset + i] |= std::uint8_t(mask >> (8 * i));
}

const RegisterSpec* RegisterFile::Find(std::uint32_t offset) const {
  // Any byte of a register finds it, not just the first; plain storage gives null.
  if (offset >= owner_.size() || owner_[offset] < 0) return nullptr;
  return &specs_[owner_[offset]];
}

}  // namespace sim::hw
