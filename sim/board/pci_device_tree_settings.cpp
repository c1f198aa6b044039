/*
 * Reads a board's PCI devices into specs by recursive descent: a list holds devices, a device
 * holds functions, and a bridge function may hold another list. Each level checks its own keys,
 * while rules that span siblings, such as device numbers on a bus or BAR slots in a header, are
 * checked by the level that loops over them. ParsePciDevices then holds the finished tree to one
 * limit on its number of functions.
 */
#include "sim/board/pci_device_tree_settings.h"

#include <string>

namespace sim::board {
namespace {

using hw::PciBarSpec;
using hw::PciDeviceNodeSpec;
using hw::PciFunctionSpec;

constexpr std::uint32_t kClassBridge = 0x0604;
constexpr unsigned kMaxNest = 1000;

// Clearing the lowest set bit leaves zero only if it was the sole one: 16 & 15 is 0, but 24 & 23
// is 16. Zero would pass that test, so it is excluded first.
bool IsPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

void RequireObject(const BoardNode& node) {
  if (!node.IsObject()) node.Fail("", "expected an object");
}

PciBarSpec ParseBar(const BoardNode& n) {
  RequireObject(n);
  PciBarSpec bar;
  const std::string type = n.Choice("type", "mem32", {"mem32", "mem64", "io"});
  bar.kind = type == "mem64" ? PciBarSpec::Kind::Memory64 : type == "io" ? PciBarSpec::Kind::Io : PciBarSpec::Kind::Memory32;
  bar.size = n.RequireNumber("size");
  // The lower bounds follow the register format: a memory BAR keeps flags in its low four bits and
  // an I/O BAR in its low two, so address bits start at 16 and 4.
  switch (bar.kind) {
    case PciBarSpec::Kind::Memory32:
      if (!IsPowerOfTwo(bar.size) || bar.size < 16 || bar.size > 0x80000000ull)
        n.Fail("size", "a 32-bit memory BAR's size is a power of two from 16 bytes to 2 GiB (0x80000000)");
      break;
    case PciBarSpec::Kind::Memory64:
      if (!IsPowerOfTwo(bar.size) || bar.size < 16 || bar.size > (1ull << 63))
        n.Fail("size", "a 64-bit memory BAR's size is a power of two from 16 bytes to 2^63");
      break;
    case PciBarSpec::Kind::Io:
      if (!IsPowerOfTwo(bar.size) || bar.size < 4 || bar.size > 256)
        n.Fail("size", "an I/O BAR's size is a power of two from 4 to 256 bytes");
      break;
  }
  bar.prefetchable = n.Bool("prefetchable", false);
  if (bar.prefetchable && bar.kind == PciBarSpec::Kind::Io) n.Fail("prefetchable", "an I/O BAR is never prefetchable");
  bar.readsAllOnes = n.Bool("reads_all_ones", false);
  bar.holes = n.Num<std::uint32_t>("holes", 0);
  // The bits a BAR of this size can hold an address in (of its low register).
  const std::uint32_t addressBits = bar.size >= (1ull << 32) ? 0 : ~std::uint32_t(bar.size - 1) & ~std::uint32_t(0xF);
  // For a 1 MiB BAR (0x100000) addressBits is 0xFFF00000, so 0x200000 may be a hole and 0x80000
  // may not. From 4 GiB up it is 0, and any hole is refused.
  if (bar.holes & ~addressBits)
    n.Fail("holes", "holes lie among the address bits above the size, below 4 GiB");
  // The size's own bit is the lowest address bit of a 1 MiB BAR, so it passes the mask above and
  // needs this separate test.
  if (bar.holes & std::uint32_t(bar.size)) n.Fail("holes", "the bit of the size itself cannot be a hole");
  bar.unsteady = n.Bool("unsteady", false);
  if (bar.unsteady && addressBits == 0) n.Fail("unsteady", "a BAR of 4 GiB or more has no address bits below 4 GiB to drift");
  return bar;
}

// Declared ahead because the parsers form a cycle: ParseList, ParseDevice, ParseFunction and back
// for the devices behind a bridge.
std::vector<PciDeviceNodeSpec> ParseList(const BoardNode& list);

// With ownNumber false, the object describes a whole device: the function number is 0 and a
// "function" key is not read.
PciFunctionSpec ParseFunction(const BoardNode& n, bool ownNumber) {
  RequireObject(n);
  PciFunctionSpec f;
  f.function = ownNumber ? unsigned(n.Number("function", 0, 7)) : 0;
  f.identity.vendorId = n.Num<std::uint16_t>("vendor_id", 0x0C0D);
  f.identity.deviceId = n.Num<std::uint16_t>("device_id", 0x0001);
  f.identity.revisionId = n.Num<std::uint8_t>("revision_id", 0);
  f.identity.classCode = std::uint32_t(n.Number("class_code", 0x020000, 0xFFFFFF));
  // Drops the programming interface byte, so 0x060400 and 0x060401 both count as bridges.
  const bool bridge = (f.identity.classCode >> 8) == kClassBridge;

  const unsigned slots = bridge ? hw::pcitree::kBridgeBarSlots : hw::pcitree::kEndpointBarSlots;
  unsigned used = 0;
  for (const BoardNode& b : n.Items("bars")) {
    f.bars.push_back(ParseBar(b));
    // Counts registers, not entries: three 64-bit BARs fill an endpoint's six, and a fourth fails
    // at its own node.
    used += f.bars.back().kind == PciBarSpec::Kind::Memory64 ? 2 : 1;
    if (used > slots)
      b.Fail("", bridge ? "a bridge has room for two BAR registers (a 64-bit BAR takes both)"
                        : "an endpoint has room for six BAR registers (a 64-bit BAR takes two)");
  }
  if (n.Has("pcie")) f.pcie = ParsePciExpress(n.Child("pcie"));
  if (n.Has("devices")) {
    if (!bridge) n.Fail("devices", "only a bridge (class code 0x0604xx) has devices behind it");
    f.behind = ParseList(n.Any("devices"));
  }
  if (n.Has("disappears_after_reads")) f.disappearsAfterReads = unsigned(n.Number("disappears_after_reads", 0, 1'000'000'000));
  f.routesNothing = n.Bool("routes_nothing", false);
  if (f.routesNothing && !bridge) n.Fail("routes_nothing", "only a bridge (class code 0x0604xx) routes");
  f.nest = unsigned(n.Number("nest", 1, kMaxNest));
  if (f.nest == 0) n.Fail("nest", "at least 1 (the bridge itself)");
  if (f.nest > 1 && !bridge) n.Fail("nest", "only a bridge nests");
  return f;
}

PciDeviceNodeSpec ParseDevice(const BoardNode& n) {
  RequireObject(n);
  PciDeviceNodeSpec d;
  d.device = unsigned(n.RequireNumber("device", 31));
  d.copies = unsigned(n.Number("copies", 1, 32));
  // Copies take consecutive device numbers: device 30 with 2 copies fills 30 and 31, while 3
  // copies would run past the bus. ParseList relies on this bound when it indexes its table.
  if (d.copies == 0 || d.device + d.copies > 32) n.Fail("copies", "from 1 to as many as fit up to device 31");
  if (!n.Has("functions")) {
    // A single-function device: its function keys sit in the device object.
    d.functions.push_back(ParseFunction(n, false));
    return d;
  }
  bool seen[8] = {};
  for (const BoardNode& fn : n.Items("functions")) {
    d.functions.push_back(ParseFunction(fn, true));
    const unsigned f = d.functions.back().function;
    if (seen[f]) fn.Fail("function", "function " + std::to_string(f) + " is described twice");
    seen[f] = true;
  }
  // Functions may be listed in any order, so a missing function 0 shows only after the loop.
  if (!seen[0]) n.Fail("functions", "a device has a function 0 (a scan looks for it first)");
  return d;
}

std::vector<PciDeviceNodeSpec> ParseList(const BoardNode& list) {
  std::vector<PciDeviceNodeSpec> out;
  if (!list.Exists()) return out;
  if (!list.IsArray()) list.Fail("", "expected an array of devices");
  bool taken[32] = {};
  for (const BoardNode& item : list.Elements()) {
    out.push_back(ParseDevice(item));
    const PciDeviceNodeSpec& d = out.back();
    // Claims every number the copies cover: device 4 with 3 copies takes 4 to 6 and clashes with a
    // later device 6. The table belongs to this list, so another bus may reuse the numbers.
    for (unsigned k = d.device; k < d.device + d.copies; ++k) {
      if (taken[k]) item.Fail("device", "device " + std::to_string(k) + " is described twice on this bus");
      taken[k] = true;
    }
  }
  return out;
}

}  // namespace

std::vector<PciDeviceNodeSpec> ParsePciDevices(const BoardNode& parent, const std::string& key) {
  return ParsePciDevices(parent.Any(key));
}

std::vector<PciDeviceNodeSpec> ParsePciDevices(const BoardNode& list) {
  auto tree = ParseList(list);
  // Counted after parsing, since a short text can stand for many functions: one bridge may ask for
  // a nest of 1000, over the limit by itself.
  const std::uint64_t n = hw::PciTreeFunctionCount(tree);
  if (n > kMaxTreeFunctions)
    list.Fail("", "the tree holds " + std::to_string(n) + " functions, nests and copies counted; at most " +
                      std::to_string(kMaxTreeFunctions));
  return tree;
}

// Keys left out keep the caller's defaults, and the checks run on the merged result, so an
// unusable default fails as well.
hw::PciExpressEndpointSpec ParsePciExpress(const BoardNode& n, const hw::PciExpressEndpointSpec& defaults) {
  RequireObject(n);
  hw::PciExpressEndpointSpec s = defaults;
  s.maxSpeed = unsigned(n.Number("max_speed", defaults.maxSpeed, 3));
  if (s.maxSpeed == 0) n.Fail("max_speed", "1 (2.5 GT/s), 2 (5 GT/s) or 3 (8 GT/s)");
  s.maxWidth = unsigned(n.Number("max_width", defaults.maxWidth, 32));
  if (s.maxWidth != 1 && s.maxWidth != 2 && s.maxWidth != 4 && s.maxWidth != 8 && s.maxWidth != 16 && s.maxWidth != 32)
    n.Fail("max_width", "a link width: 1, 2, 4, 8, 16 or 32");
  return s;
}

}  // namespace sim::board
