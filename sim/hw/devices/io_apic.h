// The hub's I/O APIC: an index register (+ 0x00, 8-bit) and a data window (+ 0x10, 32-bit) onto
// its indirect registers, decoding at 0xFEC00000 | S << 12 where S is the range select in the low
// byte of Rcba + 0x31FE, while bit 8 there enables the range. Indirect registers: identifier
// (index 0, bits 27:24 writable), version (1, read-only: 24 entries), arbitration (2), and the
// redirection table (0x10..0x3F), whose entries start masked.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/rcba_control.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace ioapic {
inline constexpr std::uint32_t kRangeBase = 0xFEC00000, kWindowSize = 0x100;
inline constexpr std::uint32_t kIndex = 0x00, kData = 0x10, kEoi = 0x40;
inline constexpr std::uint8_t kIdRegister = 0x00, kVersionRegister = 0x01, kArbitrationRegister = 0x02,
                              kFirstRedirection = 0x10, kRegisters = 0x40;
}  // namespace ioapic

class IoApic : public RangeDevice {
 public:
  explicit IoApic(std::uint8_t id);
  std::string_view Name() const override { return "io-apic"; }
  AccessStatus Read(std::uint32_t offset, unsigned width, std::uint32_t& value) override;
  AccessStatus Write(std::uint32_t offset, unsigned width, std::uint32_t value) override;
  std::uint32_t Peek(std::uint32_t offset, unsigned width) const override;
  // Hardware side: the index register, or the indirect register it selects.
  bool Poke(std::uint32_t offset, unsigned width, std::uint32_t value) override;
  void PlatformReset(ResetKind kind) override;

  // The identifier as software reads it, bits 31:24 of indirect register 0.
  std::uint8_t Id() const { return std::uint8_t(indirect_.Get(ioapic::kIdRegister * 4, 4) >> 24); }
  std::uint32_t Indirect(std::uint8_t index) const { return indirect_.Get(std::uint32_t(index) * 4, 4); }

 private:
  std::uint8_t index_ = 0;
  RegisterFile indirect_;  // dword i at offset 4i
};

// Board section "io_apic": id (identifier at reset, 0..15).
// Attaches at the decoder the device-control registers declare (Rcba + 0x31FE).
IoApic& AddIoApic(Machine& m, std::uint8_t id);

}  // namespace sim::hw
