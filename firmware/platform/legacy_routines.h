// The routine names the platform library has always offered, as one-line forms of the verbs.
#pragma once
#include <cstdint>

#include "firmware/platform/pci_config.h"
#include "firmware/platform/register_access.h"

namespace fwlib {

// Each call forwards to the matching verb of reg::Io, reg::Mem or pci::FixedWindow and makes
// exactly that verb's accesses. The Or, And and AndOr forms are one read followed by one write, so
// they are not atomic, and they drop the value the verb returns.
inline void PortOut8(std::uint16_t port, std::uint8_t v) { reg::Io::Write8(port, v); }
inline std::uint32_t PortIn32(std::uint16_t port) { return reg::Io::Read32(port); }
inline void PortOut32(std::uint16_t port, std::uint32_t v) { reg::Io::Write32(port, v); }
inline void PortOr32(std::uint16_t port, std::uint32_t mask) { reg::Io::Or32(port, mask); }
inline void PortAnd32(std::uint16_t port, std::uint32_t mask) { reg::Io::And32(port, mask); }

inline std::uint8_t MemRead8(std::uint32_t a) { return reg::Mem::Read8(a); }
inline std::uint32_t MemRead16(std::uint32_t a) { return reg::Mem::Read16(a); }  // zero-extended
inline std::uint32_t MemRead32(std::uint32_t a) { return reg::Mem::Read32(a); }
inline void MemWrite8(std::uint32_t a, std::uint8_t v) { reg::Mem::Write8(a, v); }
inline void MemWrite32(std::uint32_t a, std::uint32_t v) { reg::Mem::Write32(a, v); }
inline void MemOr8(std::uint32_t a, std::uint8_t mask) { reg::Mem::Or8(a, mask); }
inline void MemOr32(std::uint32_t a, std::uint32_t mask) { reg::Mem::Or32(a, mask); }
// The AND comes first, so a bit in orMask ends up set even if andMask clears it: old 0xF0 with
// masks 0x3F and 0x01 gives 0x31.
inline void MemAndOr8(std::uint32_t a, std::uint8_t andMask, std::uint8_t orMask) {
  reg::Mem::AndThenOr8(a, andMask, orMask);
}
inline void MemAndOr32(std::uint32_t a, std::uint32_t andMask, std::uint32_t orMask) {
  reg::Mem::AndThenOr32(a, andMask, orMask);
}

// The offset has the pci::Offset layout; 0:31.0 register 0xA2 is 0xF80A2, read at 0xF80F80A2.
inline std::uint16_t CfgWindowRead16(std::uint32_t offset) { return pci::FixedWindow::Read16(offset); }
inline std::uint32_t CfgWindowRead32(std::uint32_t offset) { return pci::FixedWindow::Read32(offset); }

inline constexpr std::uint16_t kPostCodePort = 0x80;
inline std::uint8_t PostCode(std::uint8_t code) {
  reg::Io::Write8(kPostCodePort, code);
  return code;
}

}  // namespace fwlib
