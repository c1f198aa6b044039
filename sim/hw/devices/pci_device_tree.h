// Device trees a board puts behind a bridge (a hub root port, the graphics port): endpoints with
// their identifiers, class code and BARs, bridges with trees of their own, nested as deep as the
// board says. BARs size like real ones: the bits below the size are hard-wired to the type flags
// (bit 0 I/O; for memory bits 2:1 the type, bit 3 prefetchable), so writing all ones and reading
// back gives the size; a 64-bit BAR is two registers, the high half sizing the bits above 4 GiB.
// A function with a PCI Express capability lists it first in its capability list (ID 0x10 at
// 0x40), Link Capabilities at capability + 0x0C.
//
// The trees may be malformed on purpose, to show what a scan does with hardware that answers
// badly: a BAR that reads all ones, one whose size mask has holes, one whose value changes between
// reads, a function that stops answering after a number of configuration reads, a bridge that
// routes nothing, and trees with more bridges than there are bus numbers.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/hw/pci.h"

namespace sim::hw {

struct PciBarSpec {
  std::uint64_t size = 0;  // a power of two: memory 16 B to 2 GiB (64-bit: up to 2^63), I/O 4 to 256 B
  enum class Kind { Memory32, Memory64, Io } kind = Kind::Memory32;
  bool prefetchable = false;
  // Faults.
  bool readsAllOnes = false;  // reads 0xFFFFFFFF whatever is written (both halves of a 64-bit BAR)
  std::uint32_t holes = 0;    // address bits above the size hard-wired to 0: the size mask has holes
  bool unsteady = false;      // the address bits read differently on every read
};

// PCI Express capability (ID 0x10) in the capability list; Link Capabilities at cap + 0x0C.
struct PciExpressEndpointSpec {
  unsigned maxSpeed = 3;   // Link Capabilities bits 3:0 (1 2.5 GT/s, 2 5 GT/s, 3 8 GT/s)
  unsigned maxWidth = 16;  // Link Capabilities bits 9:4
};

struct PciDeviceNodeSpec;

struct PciFunctionSpec {
  unsigned function = 0;
  // The builder sets the header type: 1 for a bridge (class 0x0604), bit 7 when the device has
  // several functions.
  PciIdentity identity{0x0C0D, 0x0001, 0, 0x020000, 0};
  std::vector<PciBarSpec> bars;  // in order from 0x10; a 64-bit BAR takes two slots
  std::optional<PciExpressEndpointSpec> pcie;
  std::vector<PciDeviceNodeSpec> behind;  // a bridge's secondary bus
  // Faults.
  std::optional<unsigned> disappearsAfterReads;  // answers this many configuration reads, then none until a reset
  bool routesNothing = false;  // a bridge header whose bus numbers read 0 and that forwards nothing
  // A bridge repeated this many levels deep, each the only device (0) behind the one before; the
  // innermost holds `behind`. 1: the bridge itself. Lets a board describe a chain longer than a
  // board file may nest.
  unsigned nest = 1;
};

struct PciDeviceNodeSpec {
  unsigned device = 0;
  std::vector<PciFunctionSpec> functions;
  // The device repeated at device numbers device .. device + copies - 1 (wide trees).
  unsigned copies = 1;
};

// Builds the functions and attaches them behind `bridge` (a root port or bridge function).
void AttachPciDevices(PciFunction& bridge, const std::vector<PciDeviceNodeSpec>& devices);

// The number of functions a tree holds once built (nests and copies counted).
std::uint64_t PciTreeFunctionCount(const std::vector<PciDeviceNodeSpec>& devices);

// Where a function of a tree keeps its Link Capabilities, for devices that model the other end of
// its link.
namespace pcitree {
inline constexpr std::uint32_t kExpressCap = 0x40, kExpressCapabilities = 0x42, kLinkCapabilities = 0x4C;
inline constexpr std::uint8_t kExpressCapId = 0x10;
inline constexpr std::uint32_t kBridgeControl = 0x3E;
inline constexpr unsigned kEndpointBarSlots = 6, kBridgeBarSlots = 2;
}  // namespace pcitree

}  // namespace sim::hw
