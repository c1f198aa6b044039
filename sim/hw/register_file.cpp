#include "sim/hw/register_file.h"

#include <algorithm>
#include <stdexcept>

namespace sim::hw {

RegisterFile::RegisterFile(std::uint32_t size, std::uint8_t fill)
    : data_(size, fill), reset_(size, fill), readOnly_(size, 0), w1c_(size, 0), sticky_(size, 0) {}

void RegisterFile::Define(const RegisterSpec& spec) {
  if (!Contains(spec.offset, spec.width)) throw std::out_of_range(std::string("register outside its block: ") + spec.name);
  for (unsigned i = 0; i < spec.width; ++i) {
    const std::uint32_t o = spec.offset + i;
    reset_[o] = data_[o] = std::uint8_t(spec.reset >> (8 * i));
    readOnly_[o] = std::uint8_t(spec.readOnly >> (8 * i));
    w1c_[o] = std::uint8_t(spec.writeOneToClear >> (8 * i));
    sticky_[o] = spec.sticky ? 0xFF : 0;
  }
  auto it = std::find_if(specs_.begin(), specs_.end(), [&](const RegisterSpec& s) { return s.offset == spec.offset; });
  if (it != specs_.end()) *it = spec;
  else specs_.push_back(spec);
}

std::uint32_t RegisterFile::Get(std::uint32_t offset, unsigned width) const {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < width && offset + i < data_.size(); ++i) v |= std::uint32_t(data_[offset + i]) << (8 * i);
  return v;
}

void RegisterFile::Set(std::uint32_t offset, unsigned width, std::uint32_t value) {
  for (unsigned i = 0; i < width && offset + i < data_.size(); ++i) data_[offset + i] = std::uint8_t(value >> (8 * i));
}

std::uint32_t RegisterFile::BusWrite(std::uint32_t offset, unsigned width, std::uint32_t value) {
  for (unsigned i = 0; i < width && offset + i < data_.size(); ++i) {
    const std::uint32_t o = offset + i;
    const std::uint8_t v = std::uint8_t(value >> (8 * i));
    const std::uint8_t ro = readOnly_[o], w1c = w1c_[o];
    const std::uint8_t old = data_[o];
    data_[o] = std::uint8_t((old & ro) | (v & ~ro & ~w1c) | (old & w1c & ~v & ~ro));
  }
  return Get(offset, width);
}

void RegisterFile::Reset(bool keepSticky) {
  for (std::size_t i = 0; i < data_.size(); ++i)
    if (!keepSticky || !sticky_[i]) data_[i] = reset_[i];
}

void RegisterFile::SetResetValue(std::uint32_t offset, unsigned width, std::uint32_t value) {
  Set(offset, width, value);
  for (unsigned i = 0; i < width && offset + i < data_.size(); ++i) reset_[offset + i] = std::uint8_t(value >> (8 * i));
}

void RegisterFile::MarkReadOnly(std::uint32_t offset, unsigned width, std::uint32_t mask) {
  for (unsigned i = 0; i < width && offset + i < data_.size(); ++i) readOnly_[offset + i] |= std::uint8_t(mask >> (8 * i));
}

const RegisterSpec* RegisterFile::Find(std::uint32_t offset) const {
  for (const auto& s : specs_)
    if (offset >= s.offset && offset < s.offset + s.width) return &s;
  return nullptr;
}

}  // namespace sim::hw
