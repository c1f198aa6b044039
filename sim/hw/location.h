// Locations as users write them, in boards, reports and `bringup-sim get`:
//   io:0x1802/16   mem:0xfed1c000/32   cfg:00:1f.0+0xf0/32   msr:0x150   cmos:0x0a   sb:0xea:0x2554
//   mbx:b:0x0c008018 (the agent command mailbox's space A or B)
// The width after '/' is in bits; io, mem and cfg default to 32 bits, msr is 64, cmos 8, sb and mbx 32.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/hw/space.h"

namespace sim::hw {

struct Location {
  Space space = Space::Mem;
  // cfg: bus << 20 | device << 15 | function << 12 | register; sb: port << 16 | offset;
  // mbx: space (0 A, 1 B) << 32 | address.
  std::uint64_t address = 0;
  unsigned width = 4;  // bytes

  static Location Cfg(unsigned bus, unsigned dev, unsigned fn, unsigned reg, unsigned width);
  static Location Sb(unsigned port, unsigned offset) { return {Space::Sideband, std::uint64_t(port) << 16 | offset, 4}; }
  static Location Mbx(unsigned space, std::uint32_t address) { return {Space::Mailbox, std::uint64_t(space & 1) << 32 | address, 4}; }

  unsigned Bus() const { return unsigned(address >> 20) & 0xFF; }
  unsigned Device() const { return unsigned(address >> 15) & 0x1F; }
  unsigned Function() const { return unsigned(address >> 12) & 0x7; }
  unsigned Register() const { return unsigned(address) & 0xFFF; }

  auto operator<=>(const Location&) const = default;
};

// Parses a location; on failure returns nothing and says why in *error.
std::optional<Location> ParseLocation(std::string_view text, std::string* error);
std::string FormatLocation(const Location& loc);
std::string Hex(std::uint64_t value, unsigned widthBytes);  // "0x" and 2 digits a byte

}  // namespace sim::hw
