/*
 * Models an interrupt controller reached through an index register and a data window. A write to
 * the index picks one of 64 indirect dwords, and later data accesses go to that dword, so software
 * must set the index first. Reads share one path with the side-effect-free Peek, while Write and
 * Poke differ in how they treat the register masks.
 */
#include "sim/hw/devices/io_apic.h"

namespace sim::hw {

using namespace ioapic;

IoApic::IoApic(std::uint8_t id) : indirect_(kRegisters * 4, 0) {
  indirect_.Define({kIdRegister * 4, 4, std::uint32_t(id & 0xF) << 24, 0xF0FFFFFF, 0, "ID"});
  indirect_.Define({kVersionRegister * 4, 4, 0x00170020, 0xFFFFFFFF, 0, "VER"});
  indirect_.Define({kArbitrationRegister * 4, 4, std::uint32_t(id & 0xF) << 24, 0xFFFFFFFF, 0, "ARB"});
  for (std::uint32_t entry = 0; entry < (kRegisters - kFirstRedirection) / 2; ++entry) {
    // Each entry takes two dwords: entry 1 has its low half at index 0x12, byte offset 0x48, and
    // its high half at 0x4C.
    const std::uint32_t low = (kFirstRedirection + 2 * entry) * 4;
    // Masked (bit 16); delivery status (12) and remote IRR (14) are the hardware's.
    indirect_.Define({low, 4, 0x00010000, 0x00005000, 0, "REDIR_LO"});
    indirect_.Define({low + 4, 4, 0, 0x00FFFFFF, 0, "REDIR_HI"});
  }
}

AccessStatus IoApic::Read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
  value = Peek(offset, width);
  return AccessStatus::Ok;
}

std::uint32_t IoApic::Peek(std::uint32_t offset, unsigned width) const {
  if (offset == kIndex) return index_;
  if (offset >= kData && offset + width <= kData + 4) {
    // The index register accepts values past the last register, so this check keeps the lookup in
    // bounds; such reads give all ones.
    if (index_ >= kRegisters) return std::uint32_t(WidthMask(width));
    // With index 0x10, a 2-byte read at offset 0x12 fetches bytes 0x42 and 0x43, the upper half of
    // the first low dword.
    return indirect_.Get(std::uint32_t(index_) * 4 + (offset - kData), width);
  }
  return 0;
}

AccessStatus IoApic::Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
  if (offset == kIndex) index_ = std::uint8_t(value);
  else if (offset >= kData && offset + width <= kData + 4 && index_ < kRegisters)
    (void)indirect_.Write(std::uint32_t(index_) * 4 + (offset - kData), width, value);
  // The end-of-interrupt register and the rest of the window take writes without effect here.
  return AccessStatus::Ok;
}

bool IoApic::Poke(std::uint32_t offset, unsigned width, std::uint32_t value) {
  if (offset == kIndex && width == 1) {
    index_ = std::uint8_t(value);
    return true;
  }
  if (offset >= kData && offset + width <= kData + 4 && index_ < kRegisters) {
    indirect_.Set(std::uint32_t(index_) * 4 + (offset - kData), width, value);
    return true;
  }
  return false;
}

void IoApic::PlatformReset(ResetKind kind) {
  indirect_.Reset(kind);
  index_ = 0;
}

IoApic& AddIoApic(Machine& m, std::uint8_t id) {
  auto& dev = m.Own<IoApic>(id);
  m.AttachAt(m.Mem(), decoder::kIoApic, dev, 0, 0, kPriorityDevice);
  return dev;
}

}  // namespace sim::hw
