#include "sim/hw/devices/pci_device_tree.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace sim::hw {
namespace {

using namespace pcitree;

constexpr std::uint32_t kClassBridge = 0x0604;  // base class and subclass
constexpr std::uint8_t kHeaderBridge = 0x01, kHeaderMultiFunction = 0x80;

bool IsBridgeClass(const PciIdentity& id) { return (id.classCode >> 8) == kClassBridge; }

// A function of a board's tree: a plain function plus the faults it may carry.
class TreeFunction : public PciFunction {
 public:
  TreeFunction(std::string name, const PciIdentity& id, const PciFunctionSpec& spec)
      : PciFunction(std::move(name), id), vanishAfter_(spec.disappearsAfterReads), routesNothing_(spec.routesNothing),
        gone_(Name() + ".gone") {
    if (vanishAfter_) HiddenWhile(gone_, true);
    if (routesNothing_ && IsBridge()) {
      // The bus-number registers hold nothing: whatever the firmware writes, the bridge has no
      // secondary bus and forwards no request.
      const RegisterSpec numbers[] = {
          {pcicfg::kPrimaryBus, 1, 0, 0xFF, 0, "PBN"},
          {pcicfg::kSecondaryBus, 1, 0, 0xFF, 0, "SCBN"},
          {pcicfg::kSubordinateBus, 1, 0, 0xFF, 0, "SBBN"},
      };
      Config().Define(numbers);
    }
  }

  bool ForwardsDownstream() const override { return !routesNothing_; }
  void PlatformReset(ResetKind kind) override {
    PciFunction::PlatformReset(kind);
    reads_ = 0;
    gone_.Drive(false);
  }
  // Every read flips the address bits of an unsteady BAR, so two reads in a row never agree.
  std::uint32_t Drift(std::uint32_t addressBits) const { return (reads_ & 1) ? addressBits : 0; }

 protected:
  void OnBusRead() override {
    ++reads_;
    if (vanishAfter_ && reads_ > *vanishAfter_) gone_.Drive(true);
  }

 private:
  std::optional<unsigned> vanishAfter_;
  bool routesNothing_;
  std::uint64_t reads_ = 0;
  Signal gone_;
};

bool IsPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Declares the BARs from 0x10 on, each sizing like a real one.
void DefineBars(TreeFunction& fn, const std::vector<PciBarSpec>& bars) {
  const unsigned slots = fn.IsBridge() ? kBridgeBarSlots : kEndpointBarSlots;
  unsigned slot = 0;
  for (const PciBarSpec& bar : bars) {
    const bool wide = bar.kind == PciBarSpec::Kind::Memory64;
    if (slot + (wide ? 2 : 1) > slots) throw std::logic_error(fn.Name() + ": more BARs than the header has room for");
    if (!IsPowerOfTwo(bar.size)) throw std::logic_error(fn.Name() + ": a BAR size is a power of two");
    const std::uint32_t reg = pcicfg::kBar0 + 4 * slot;
    std::uint32_t flags = 0;
    switch (bar.kind) {
      case PciBarSpec::Kind::Io: flags = 0x1; break;
      case PciBarSpec::Kind::Memory32: flags = bar.prefetchable ? 0x8 : 0x0; break;
      case PciBarSpec::Kind::Memory64: flags = 0x4 | (bar.prefetchable ? 0x8 : 0x0); break;
    }
    const std::uint64_t below = bar.size - 1;  // the bits that cannot hold an address
    if (bar.readsAllOnes) {
      fn.Config().Define({reg, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0, "BAR"});
      if (wide) fn.Config().Define({reg + 4, 4, 0xFFFFFFFF, 0xFFFFFFFF, 0, "BAR_HI"});
    } else {
      const std::uint32_t readOnly = std::uint32_t(below) | (bar.kind == PciBarSpec::Kind::Io ? 0x3u : 0xFu) | bar.holes;
      fn.Config().Define({reg, 4, flags, readOnly, 0, "BAR"});
      if (wide) fn.Config().Define({reg + 4, 4, 0, std::uint32_t(below >> 32), 0, "BAR_HI"});
      if (bar.unsteady) {
        const std::uint32_t addressBits = ~readOnly;
        fn.Config().OnRead(reg, [&fn, addressBits](std::uint32_t stored) { return stored ^ fn.Drift(addressBits); });
      }
    }
    slot += wide ? 2 : 1;
  }
  // The registers no BAR takes are hard-wired to 0, as on real functions: all ones written reads
  // back 0, so a scan finds nothing there.
  for (; slot < slots; ++slot) fn.Config().Define({pcicfg::kBar0 + 4 * slot, 4, 0, 0xFFFFFFFF, 0, "BAR_NONE"});
}

void DefineExpressCapability(TreeFunction& fn, const PciExpressEndpointSpec& pcie) {
  // Capability version 2; an endpoint, or the upstream port of a switch for a bridge.
  const std::uint16_t capabilities = fn.IsBridge() ? 0x0052 : 0x0002;
  const std::uint32_t link = (pcie.maxWidth & 0x3F) << 4 | (pcie.maxSpeed & 0xF);
  const RegisterSpec regs[] = {
      {pcicfg::kCapabilitiesPointer, 1, kExpressCap, 0xFF, 0, "CAPP"},
      {kExpressCap, 2, kExpressCapId, 0xFFFF, 0, "PXPCAPID"},  // the last capability of the list
      {kExpressCapabilities, 2, capabilities, 0xFFFF, 0, "PXPCAP"},
      {kLinkCapabilities, 4, link, 0xFFFFFFFF, 0, "LCAP"},
      // The link as it trained: at the function's own limits.
      {kLinkCapabilities + 6, 2, link & 0x3FF, 0xFFFF, 0, "LSTS"},
  };
  fn.Config().Define(regs);
}

std::string ChildName(const PciFunction& bridge, unsigned device, unsigned function) {
  // Long chains would give every function the path of all its parents; the tail is enough.
  std::string parent = bridge.Name();
  if (parent.size() > 64) parent = "..." + parent.substr(parent.size() - 61);
  return parent + "/" + std::to_string(device) + "." + std::to_string(function);
}

std::unique_ptr<TreeFunction> BuildFunction(const PciFunction& bridge, unsigned device, const PciFunctionSpec& spec,
                                            bool multiFunction) {
  PciIdentity id = spec.identity;
  id.headerType = std::uint8_t((IsBridgeClass(id) ? kHeaderBridge : 0) | (multiFunction ? kHeaderMultiFunction : 0));
  auto fn = std::make_unique<TreeFunction>(ChildName(bridge, device, spec.function), id, spec);
  DefineBars(*fn, spec.bars);
  if (spec.pcie) DefineExpressCapability(*fn, *spec.pcie);
  return fn;
}

void AttachFunction(PciFunction& bridge, unsigned device, const PciFunctionSpec& spec, bool multiFunction) {
  if (!spec.behind.empty() && !IsBridgeClass(spec.identity))
    throw std::logic_error(bridge.Name() + ": only a bridge has devices behind it");
  // A nest is a chain: level k is the only device behind level k - 1; the last holds the tree.
  PciFunction* parent = &bridge;
  unsigned at = device, function = spec.function;
  bool multi = multiFunction;
  for (unsigned level = 0; level < spec.nest; ++level) {
    PciFunctionSpec one = spec;
    one.function = function;
    auto fn = BuildFunction(*parent, at, one, multi);
    PciFunction& made = *fn;
    parent->Attach(at, function, std::move(fn));
    parent = &made;
    at = 0, function = 0, multi = false;
  }
  AttachPciDevices(*parent, spec.behind);
}

}  // namespace

void AttachPciDevices(PciFunction& bridge, const std::vector<PciDeviceNodeSpec>& devices) {
  for (const PciDeviceNodeSpec& node : devices) {
    if (node.device + node.copies > 32) throw std::logic_error(bridge.Name() + ": devices past number 31");
    const bool multi = node.functions.size() > 1;
    for (unsigned copy = 0; copy < node.copies; ++copy)
      for (const PciFunctionSpec& f : node.functions) AttachFunction(bridge, node.device + copy, f, multi);
  }
}

std::uint64_t PciTreeFunctionCount(const std::vector<PciDeviceNodeSpec>& devices) {
  constexpr std::uint64_t kCap = 1ull << 40;  // far past any limit a reader sets; no overflow
  std::uint64_t n = 0;
  for (const PciDeviceNodeSpec& node : devices)
    for (const PciFunctionSpec& f : node.functions) {
      const std::uint64_t one = std::uint64_t(f.nest) + std::min(PciTreeFunctionCount(f.behind), kCap);
      n = std::min(kCap, n + std::uint64_t(node.copies) * std::min(one, kCap));
    }
  return n;
}

}  // namespace sim::hw
