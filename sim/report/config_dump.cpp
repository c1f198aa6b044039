/*
 * Takes a snapshot of PCI configuration space and prints it as text. ReadConfigSpaces tries all
 * 256 * 32 * 8 = 65536 addresses and copies out the functions that answer; the header and dump
 * writers then work on those copies alone and need no machine.
 */
#include "sim/report/config_dump.h"

#include <cstdio>

#include "sim/report/pci_class_names.h"

namespace sim::report {

namespace {

constexpr unsigned kBuses = 256, kDevices = 32, kFunctions = 8;

std::uint32_t PeekConfig(const hw::Machine& m, unsigned bus, unsigned dev, unsigned fn, unsigned reg, unsigned width) {
  const auto v = m.Peek(hw::Location::Cfg(bus, dev, fn, reg, width));
  // Nothing routed there reads all ones, as a configuration read would.
  return v ? std::uint32_t(*v) : std::uint32_t(hw::WidthMask(width));
}

bool Answers(std::uint16_t vendorId) { return vendorId != 0xFFFF && vendorId != 0x0000; }

}  // namespace

std::vector<FunctionConfig> ReadConfigSpaces(const hw::Machine& m) {
  std::vector<FunctionConfig> found;
  for (unsigned bus = 0; bus < kBuses; ++bus)
    for (unsigned dev = 0; dev < kDevices; ++dev)
      for (unsigned fn = 0; fn < kFunctions; ++fn) {
        // An unrouted address yields WidthMask(2) = 0xFFFF here, so it is skipped by the same test
        // as an absent function.
        if (!Answers(std::uint16_t(PeekConfig(m, bus, dev, fn, 0, 2)))) continue;
        // This reference is good only until the next emplace_back, which may move the elements.
        FunctionConfig& f = found.emplace_back();
        f.bus = bus;
        f.device = dev;
        f.function = fn;
        // Dword reads, as the configuration mechanisms carry them.
        for (unsigned reg = 0; reg < kConfigSpaceBytes; reg += 4) {
          const std::uint32_t v = PeekConfig(m, bus, dev, fn, reg, 4);
          // Lowest byte first: 0x12348086 at offset 0 is stored as 86 80 34 12.
          for (unsigned i = 0; i < 4; ++i) f.bytes[reg + i] = std::uint8_t(v >> (8 * i));
        }
      }
  return found;
}

std::string LspciHeader(const FunctionConfig& f) {
  const auto& b = f.bytes;
  const std::uint16_t vendor = std::uint16_t(b[0] | b[1] << 8);
  const std::uint16_t device = std::uint16_t(b[2] | b[3] << 8);
  // The base class is the high byte: 0x03 at 0x0B and 0x00 at 0x0A give 0x0300.
  const std::uint16_t classCode = std::uint16_t(b[0x0A] | b[0x0B] << 8);
  char slot[16], ids[32], rev[16] = "";
  std::snprintf(slot, sizeof slot, "%02x:%02x.%u", f.bus, f.device, f.function);
  std::snprintf(ids, sizeof ids, "Device %04x:%04x", vendor, device);
  if (b[0x08] != 0) std::snprintf(rev, sizeof rev, " (rev %02x)", b[0x08]);
  return std::string(slot) + " " + PciClassName(classCode) + ": " + ids + rev;
}

void WriteLspciDump(std::ostream& out, const std::vector<FunctionConfig>& functions) {
  for (const auto& f : functions) {
    out << LspciHeader(f) << "\n";
    for (unsigned line = 0; line < kConfigSpaceBytes; line += 16) {
      // lspci prints the offset with at least two digits: "f0:" and then "100:".
      char buf[4 + 3 * 16 + 2];
      // The longest line, "ff0:" and sixteen " xx", takes 4 + 48 characters and a terminator, 53
      // of the 54 bytes.
      int n = std::snprintf(buf, sizeof buf, "%02x:", line);
      for (unsigned i = 0; i < 16; ++i) n += std::snprintf(buf + n, sizeof buf - n, " %02x", f.bytes[line + i]);
      out << buf << "\n";
    }
    out << "\n";
  }
}

}  // namespace sim::report
