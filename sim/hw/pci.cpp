#include "sim/hw/pci.h"

namespace sim::hw {

using namespace pcicfg;

PciFunction::PciFunction(std::string name, const PciIdentity& id) : name_(std::move(name)), config_(0x1000, 0) {
  config_.Define({kVendorId, 2, id.vendorId, 0xFFFF, 0, "VID"});
  config_.Define({kDeviceId, 2, id.deviceId, 0xFFFF, 0, "DID"});
  config_.Define({kCommand, 2, 0, 0xF800, 0, "PCICMD"});
  // Error bits of the status register clear by writing one.
  config_.Define({kStatus, 2, 0x0010, 0x07FF, 0xF900, "PCISTS"});
  config_.Define({kRevisionId, 1, id.revisionId, 0xFF, 0, "RID"});
  config_.Define({kClassCode, 1, id.classCode & 0xFF, 0xFF, 0, "PI"});
  config_.Define({kClassCode + 1, 2, (id.classCode >> 8) & 0xFFFF, 0xFFFF, 0, "CC"});
  config_.Define({kHeaderType, 1, id.headerType, 0xFF, 0, "HTYPE"});
  if ((id.headerType & 0x7F) == 1) {
    config_.Define({kPrimaryBus, 1, 0, 0, 0, "PBN"});
    config_.Define({kSecondaryBus, 1, 0, 0, 0, "SCBN"});
    config_.Define({kSubordinateBus, 1, 0, 0, 0, "SBBN"});
  }
}

AccessStatus PciFunction::ConfigRead(std::uint32_t reg, unsigned width, std::uint32_t& value) {
  if (!config_.Contains(reg, width)) return AccessStatus::Unclaimed;
  value = config_.Get(reg, width);
  OnConfigRead(reg, width, value);
  return AccessStatus::Ok;
}

AccessStatus PciFunction::ConfigWrite(std::uint32_t reg, unsigned width, std::uint32_t value) {
  if (!config_.Contains(reg, width)) return AccessStatus::Unclaimed;
  const std::uint32_t before = config_.Get(reg, width);
  config_.BusWrite(reg, width, value);
  OnConfigWrite(reg, width, value, before);
  return AccessStatus::Ok;
}

void PciFunction::DefineBar(unsigned index, std::uint32_t size, std::uint32_t flags) {
  const std::uint32_t reg = kBar0 + 4 * index;
  // Size is a power of two; the bits below it are hard-wired to the type flags.
  config_.Define({reg, 4, flags, (size - 1), 0, "BAR"});
}

std::uint32_t PciFunction::BarBase(unsigned index) const {
  const std::uint32_t v = config_.Get(kBar0 + 4 * index, 4);
  return (v & 1) ? (v & ~0x3u) : (v & ~0xFu);
}

bool PciFunction::BarDecodes(unsigned index) const {
  const std::uint32_t v = config_.Get(kBar0 + 4 * index, 4);
  const std::uint32_t cmd = config_.Get(kCommand, 2);
  return (v & 1) ? (cmd & kCommandIo) != 0 : (cmd & kCommandMemory) != 0;
}

void PciFunction::Attach(unsigned device, unsigned function, std::unique_ptr<PciFunction> child) {
  children_[(device & 0x1F) << 3 | (function & 7)] = std::move(child);
}

PciFunction* PciFunction::Child(unsigned device, unsigned function) const {
  auto it = children_.find((device & 0x1F) << 3 | (function & 7));
  return it == children_.end() ? nullptr : it->second.get();
}

void PciTopology::AttachRoot(unsigned device, unsigned function, std::unique_ptr<PciFunction> fn) {
  root_[(device & 0x1F) << 3 | (function & 7)] = std::move(fn);
}

void PciTopology::DetachRoot(unsigned device, unsigned function) { root_.erase((device & 0x1F) << 3 | (function & 7)); }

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
    visit(0, key >> 3, key & 7, *fn);
    if (fn->IsBridge()) below(*fn, fn->Config().Get(kSecondaryBus, 1));
  }
}

}  // namespace sim::hw
