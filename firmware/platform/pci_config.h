// PCI configuration access. A configuration address is the offset into a memory-mapped
// configuration window: bus << 20 | device << 15 | function << 12 | register. Each module reaches
// configuration space its own way; the buses below are those ways, and reg::Verbs turns each into
// the full verb set.
#pragma once
#include <cstdint>

#include "firmware/platform/register_access.h"

namespace pci {

constexpr std::uint32_t Offset(std::uint32_t bus, std::uint32_t device, std::uint32_t function,
                               std::uint32_t reg) {
  return (bus & 0xFF) << 20 | (device & 0x1F) << 15 | (function & 0x7) << 12 | (reg & 0xFFF);
}

inline constexpr std::uint16_t kConfigAddressPort = 0xCF8;
inline constexpr std::uint16_t kConfigDataPort = 0xCFC;
inline constexpr std::uint32_t kFixedWindowBase = 0xF8000000;  // where the window is assumed to decode
inline constexpr std::uint32_t kWindowBaseMask = 0xFC000000;   // bits 31:26 of the host bridge's 0x60
// The same register with only its enable and size bits 2:0 taken away: the form some agent
// routines use for the base.
inline constexpr std::uint32_t kWindowBaseBelowControlBits = ~std::uint32_t{0x7};
inline constexpr std::uint32_t kHostBridgeWindowRegister = Offset(0, 0, 0, 0x60);

// The value written to port 0xCF8 for a configuration offset: enable bit, bus, device and
// function in bits 23:8, the dword-aligned register in bits 7:2.
constexpr std::uint32_t PortAddress(std::uint32_t offset) {
  return 0x80000000u | ((offset >> 4) & 0xFFFF00u) | (offset & 0xFCu);
}

// Legacy mechanism through ports 0xCF8/0xCFC; reaches the first 256 bytes of each function.
struct PortBus {
  using Address = std::uint32_t;
  template <class T>
  static T Read(Address offset) {
    reg::Io::Write32(kConfigAddressPort, PortAddress(offset));
    return reg::Io::Read<T>(DataPort<T>(offset));
  }
  template <class T>
  static void Write(Address offset, T v) {
    reg::Io::Write32(kConfigAddressPort, PortAddress(offset));
    reg::Io::Write<T>(DataPort<T>(offset), v);
  }
  template <class T>
  static constexpr std::uint16_t DataPort(Address offset) {
    if constexpr (sizeof(T) == 1) return static_cast<std::uint16_t>(kConfigDataPort + (offset & 3));
    else if constexpr (sizeof(T) == 2) return static_cast<std::uint16_t>(kConfigDataPort + (offset & 2));
    else return kConfigDataPort;
  }
};

// The window assumed at its fixed base, before anyone has looked at the host bridge.
struct FixedWindowBus {
  using Address = std::uint32_t;
  template <class T>
  static T Read(Address offset) { return reg::Mem::Read<T>(kFixedWindowBase + offset); }
  template <class T>
  static void Write(Address offset, T v) { reg::Mem::Write<T>(kFixedWindowBase + offset, v); }
};

// The window at the base the host bridge holds (0:0.0 + 0x60, bits 31:26, or the bits BaseMask
// keeps), that register read afresh through BaseBus on every access: nothing keeps a copy.
template <class BaseBus, std::uint32_t BaseMask = kWindowBaseMask>
struct HostWindowBus {
  using Address = std::uint32_t;
  static std::uint32_t Base() {
    return BaseBus::template Read<std::uint32_t>(kHostBridgeWindowRegister) & BaseMask;
  }
  template <class T>
  static T Read(Address offset) { return reg::Mem::Read<T>(Base() + offset); }
  template <class T>
  static void Write(Address offset, T v) { reg::Mem::Write<T>(Base() + offset, v); }
};

// Ports for the first 256 bytes, the fixed window above: for code that runs before anything has
// made the window trustworthy for ordinary registers.
struct PortThenFixedWindowBus {
  using Address = std::uint32_t;
  template <class T>
  static T Read(Address offset) {
    return (offset & 0xFFF) < 0x100 ? PortBus::Read<T>(offset) : FixedWindowBus::Read<T>(offset);
  }
  template <class T>
  static void Write(Address offset, T v) {
    if ((offset & 0xFFF) < 0x100) PortBus::Write<T>(offset, v);
    else FixedWindowBus::Write<T>(offset, v);
  }
};

using Port = reg::Verbs<PortBus>;
using FixedWindow = reg::Verbs<FixedWindowBus>;
using PortThenFixedWindow = reg::Verbs<PortThenFixedWindowBus>;
template <class BaseBus, std::uint32_t BaseMask = kWindowBaseMask>
using HostWindow = reg::Verbs<HostWindowBus<BaseBus, BaseMask>>;

}  // namespace pci
