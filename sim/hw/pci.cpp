/*
 * Models PCI functions as register files with configuration access on top, and finds the function
 * that a bus, device and function number reaches. The constructor lays out the common header and
 * the rest works from it: the command register decides whether a BAR decodes, a bridge's bus
 * numbers which requests it forwards. Routing does not ask whether the function it returns is
 * visible; the configuration accessors check that. Parents own their children, so the recursive
 * walks follow a tree and end.
 */
#include "sim/hw/pci.h"

#include <cstdio>
#include <stdexcept>

namespace sim::hw {

using namespace pcicfg;

PciFunction::PciFunction(std::string name, const PciIdentity& id) : name_(std::move(name)), config_(0x1000, 0) {
  config_.Define({kVendorId, 2, id.vendorId, 0xFFFF, 0, "VID"});
  config_.Define({kDeviceId, 2, id.deviceId, 0xFFFF, 0, "DID"});
  config_.Define({kCommand, 2, 0, 0xF800, 0, "PCICMD", Well::Core, 0, true});
  // Error bits of the status register clear by writing one.
  config_.Define({kStatus, 2, 0x0010, 0x07FF, 0xF900, "PCISTS"});
  config_.Define({kRevisionId, 1, id.revisionId, 0xFF, 0, "RID"});
  // The three-byte class code is split because a register is 1, 2 or 4 bytes wide: 0x060400 puts
  // 0x00 at 0x09 and 0x0604 at 0x0A.
  config_.Define({kClassCode, 1, id.classCode & 0xFF, 0xFF, 0, "PI"});
  config_.Define({kClassCode + 1, 2, (id.classCode >> 8) & 0xFFFF, 0xFFFF, 0, "CC"});
  config_.Define({kHeaderType, 1, id.headerType, 0xFF, 0, "HTYPE"});
  if ((id.headerType & 0x7F) == 1) {
    // The bus numbers start at 0, so a new bridge forwards nothing until they are written. They
    // lie where BAR 2 would be, so DefineBar(2, ...) on a bridge throws as an overlap.
    config_.Define({kPrimaryBus, 1, 0, 0, 0, "PBN"});
    config_.Define({kSecondaryBus, 1, 0, 0, 0, "SCBN", Well::Core, 0, true});
    config_.Define({kSubordinateBus, 1, 0, 0, 0, "SBBN", Well::Core, 0, true});
  }
}

AccessStatus PciFunction::ConfigRead(std::uint32_t reg, unsigned width, std::uint32_t& value) {
  if (!Visible()) return AccessStatus::Unclaimed;
  // The hook runs before the register is read, so a device can still change what this read
  // returns, or hide itself.
  OnBusRead();
  if (!Visible()) return AccessStatus::Unclaimed;  // that read was one too many
  return config_.Read(reg, width, value);
}

AccessStatus PciFunction::ConfigWrite(std::uint32_t reg, unsigned width, std::uint32_t value) {
  if (!Visible()) return AccessStatus::Unclaimed;
  return config_.Write(reg, width, value);
}

std::uint32_t PciFunction::ConfigPeek(std::uint32_t reg, unsigned width) const {
  return Visible() ? config_.Peek(reg, width) : std::uint32_t(WidthMask(width));
}

void PciFunction::HiddenWhile(Signal& signal, bool level) {
  // Only the address is kept, so the signal must outlive this function. One matching condition out
  // of several is enough to hide it.
  hiddenWhile_.push_back({&signal, level});
  // The function's windows come and go with it.
  signal.Observe([](bool) { DecodeChanged(); });
}

void PciFunction::DefineBar(unsigned index, std::uint32_t size, std::uint32_t flags) {
  // With size 0x1000 and flags 0 the read-only mask is 0xFFF, so after a write of 0xFFFFFFFF the
  // BAR reads 0xFFFFF000.
  const std::uint32_t reg = kBar0 + 4 * index;
  // Size is a power of two; the bits below it are hard-wired to the type flags.
  config_.Define({reg, 4, flags, (size - 1), 0, "BAR", Well::Core, 0, true});
}

std::uint32_t PciFunction::BarBase(unsigned index) const {
  const std::uint32_t v = config_.Get(kBar0 + 4 * index, 4);
  // An I/O BAR has two flag bits, a memory BAR four: 0x3001 gives 0x3000, 0xFEB00008 gives
  // 0xFEB00000.
  return (v & 1) ? (v & ~0x3u) : (v & ~0xFu);
}

bool PciFunction::BarDecodes(unsigned index) const {
  const std::uint32_t v = config_.Get(kBar0 + 4 * index, 4);
  const std::uint32_t cmd = config_.Get(kCommand, 2);
  return (v & 1) ? (cmd & kCommandIo) != 0 : (cmd & kCommandMemory) != 0;
}

void PciFunction::Attach(unsigned device, unsigned function, std::unique_ptr<PciFunction> child) {
  auto& slot = children_[(device & 0x1F) << 3 | (function & 7)];
  if (slot) throw std::logic_error(name_ + ": two functions behind it at " + std::to_string(device) + "." + std::to_string(function));
  slot = std::move(child);
}

PciFunction* PciFunction::Child(unsigned device, unsigned function) const {
  auto it = children_.find((device & 0x1F) << 3 | (function & 7));
  return it == children_.end() ? nullptr : it->second.get();
}

void PciTopology::AttachRoot(unsigned device, unsigned function, std::unique_ptr<PciFunction> fn) {
  auto& slot = root_[(device & 0x1F) << 3 | (function & 7)];
  if (slot) {
    char where[16];
    std::snprintf(where, sizeof where, "0:%u.%u", device & 0x1F, function & 7);
    throw std::logic_error(std::string("two functions at ") + where + ": " + slot->Name() + " and " + fn->Name());
  }
  slot = std::move(fn);
  DecodeChanged();
}

void PciTopology::DetachRoot(unsigned device, unsigned function) {
  // Erasing destroys the function and everything behind it, so pointers to them from Root or Route
  // dangle.
  root_.erase((device & 0x1F) << 3 | (function & 7));
  DecodeChanged();
}

PciFunction* PciTopology::Root(unsigned device, unsigned function) const {
  auto it = root_.find((device & 0x1F) << 3 | (function & 7));
  return it == root_.end() ? nullptr : it->second.get();
}

PciFunction* PciTopology::Route(unsigned bus, unsigned device, unsigned function) const {
  if (bus == 0) return Root(device, function);
  for (const auto& [key, fn] : root_) {
    if (!fn->IsBridge()) continue;
    if (PciFunction* hit = RouteBelow(*fn, bus, device, function)) return hit;
  }
  return nullptr;
}

PciFunction* PciTopology::RouteBelow(const PciFunction& bridge, unsigned bus, unsigned device, unsigned function) const {
  const unsigned secondary = bridge.Config().Get(kSecondaryBus, 1);
  const unsigned subordinate = bridge.Config().Get(kSubordinateBus, 1);
  // A bridge with secondary bus 0 has not been given a bus yet and forwards nothing.
  if (secondary == 0 || bus < secondary || bus > subordinate) return nullptr;
  if (!bridge.ForwardsDownstream()) return nullptr;
  // With secondary 2 and subordinate 4, bus 2 is looked up here, buses 3 and 4 go on to the
  // bridges behind, and bus 5 has already been turned away.
  if (bus == secondary) return bridge.Child(device, function);
  for (const auto& [key, child] : bridge.Children()) {
    if (!child->IsBridge()) continue;
    if (PciFunction* hit = RouteBelow(*child, bus, device, function)) return hit;
  }
  return nullptr;
}

void PciTopology::ForEach(const std::function<void(unsigned, unsigned, unsigned, PciFunction&)>& visit) const {
  std::function<void(const PciFunction&, unsigned)> below = [&](const PciFunction& bridge, unsigned bus) {
    for (const auto& [key, child] : bridge.Children()) {
      visit(bus, key >> 3, key & 7, *child);
      if (child->IsBridge()) below(*child, child->Config().Get(kSecondaryBus, 1));
    }
  };
  for (const auto& [key, fn] : root_) {
    // Hidden functions are visited too. The bus number is read after the visit, so a visitor that
    // resets a bridge changes the number its children are reported with.
    visit(0, key >> 3, key & 7, *fn);
    if (fn->IsBridge()) below(*fn, fn->Config().Get(kSecondaryBus, 1));
  }
}

}  // namespace sim::hw
