// The hub's own I/O blocks as the LPC bridge decodes them now: the ACPI block at PmBase and the
// GPIO block at GpioBase. An I/O port that comes from outside the system (a variable) is used only
// when it lies inside one of them.
#pragma once
#include <cstdint>

namespace hub_init {

struct IoBlock {
  std::uint16_t Base;  // 0: the block does not decode
  std::uint32_t Size;
};

// From a base register's 32-bit value, its decode enable and the block size: the block, or Base 0
// when the value cannot be a decoding base (all ones, 0, beyond the 16-bit I/O space, any of bits
// 6:1, which read 0 on the hardware, set) or decoding is off.
constexpr IoBlock DecodedBlock(std::uint32_t baseRegister, bool decodeEnabled, std::uint32_t size) {
  constexpr std::uint32_t kZeroBits = 0x0000007E, kIoSpaceLimit = 0xFFFF0000;
  if (!decodeEnabled || (baseRegister & kIoSpaceLimit) != 0 || (baseRegister & kZeroBits) != 0) return {0, size};
  return {static_cast<std::uint16_t>(baseRegister & ~(size - 1) & 0xFFFF), size};
}

// Whether a 16-bit access at port falls wholly inside the block.
constexpr bool WordInside(const IoBlock& block, std::uint16_t port) {
  return block.Base != 0 && port >= block.Base && std::uint32_t{port} + 2 <= block.Base + block.Size;
}

// The ACPI and GPIO blocks of the LPC bridge on bus `bus`, sized by the hub's series.
IoBlock AcpiBlock(std::uint32_t bus);
IoBlock GpioBlock(std::uint32_t bus);

// Whether a 16-bit access at port lands inside the hub's ACPI or GPIO block as programmed.
bool WordInsideHubIoBlocks(std::uint32_t bus, std::uint16_t port);

}  // namespace hub_init
