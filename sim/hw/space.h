// The address spaces of the hardware model and the outcome of one access.
#pragma once
#include <cstdint>
#include <string_view>

namespace sim::hw {

enum class Space : std::uint8_t {
  Io,        // I/O ports
  Mem,       // physical memory and memory-mapped registers
  Cfg,       // PCI configuration, whichever mechanism reached it
  Msr,       // model-specific registers
  Cmos,      // CMOS/RTC bytes behind ports 0x70-0x73
  Sideband,  // the hub's sideband register space behind its mailbox
  Mailbox,   // the agent command mailbox's register spaces A and B (behind MchBar + 0x6C00)
};

enum class Dir : std::uint8_t { Read, Write };

// Unclaimed (nobody decodes the address) is kept apart from a device that decoded it and failed.
enum class AccessStatus : std::uint8_t { Ok, Unclaimed, DeviceError };

// How a configuration access got there.
enum class Via : std::uint8_t { Direct, Port, Window };

std::string_view SpaceName(Space s);
std::string_view StatusName(AccessStatus s);

constexpr std::uint64_t WidthMask(unsigned bytes) {
  return bytes >= 8 ? ~0ull : ((1ull << (bytes * 8)) - 1);
}

}  // namespace sim::hw
