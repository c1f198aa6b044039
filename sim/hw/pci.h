// PCI functions and topology. Bus 0 holds the integrated functions; bridges (header type 1) route
// configuration requests by their secondary and subordinate bus numbers to the functions behind
// them, like real hardware: a bus number no bridge forwards reaches nobody and reads all ones.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/register_file.h"
#include "sim/hw/signal.h"
#include "sim/hw/space.h"

namespace sim::hw {

class Machine;

struct PciIdentity {
  std::uint16_t vendorId = 0xFFFF;
  std::uint16_t deviceId = 0xFFFF;
  std::uint8_t revisionId = 0;
  std::uint32_t classCode = 0;  // base class, subclass, programming interface
  std::uint8_t headerType = 0;  // 0 endpoint, 1 bridge; bit 7 multi-function
};

// Configuration offsets of the common header.
namespace pcicfg {
inline constexpr std::uint32_t kVendorId = 0x00, kDeviceId = 0x02, kCommand = 0x04, kStatus = 0x06,
                               kRevisionId = 0x08, kClassCode = 0x09, kHeaderType = 0x0E, kBar0 = 0x10,
                               kPrimaryBus = 0x18, kSecondaryBus = 0x19, kSubordinateBus = 0x1A,
                               kCapabilitiesPointer = 0x34;
inline constexpr std::uint16_t kCommandIo = 0x1, kCommandMemory = 0x2, kCommandBusMaster = 0x4;
}  // namespace pcicfg

class PciFunction {
 public:
  PciFunction(std::string name, const PciIdentity& id);
  virtual ~PciFunction() = default;

  const std::string& Name() const { return name_; }
  RegisterFile& Config() { return config_; }
  const RegisterFile& Config() const { return config_; }
  bool IsBridge() const { return (config_.Get(pcicfg::kHeaderType, 1) & 0x7F) == 1; }

  // A bus-side access to this function's configuration space. A hidden function answers
  // nothing: unclaimed, and a peek reads all ones.
  AccessStatus ConfigRead(std::uint32_t reg, unsigned width, std::uint32_t& value);
  AccessStatus ConfigWrite(std::uint32_t reg, unsigned width, std::uint32_t value);
  std::uint32_t ConfigPeek(std::uint32_t reg, unsigned width) const;
  virtual void PlatformReset(ResetKind kind) { config_.Reset(kind); }

  // Visibility is a predicate over signals: the function is hidden while any of these signals
  // has the level given (a function-disable bit set, a device-enable bit clear).
  void HiddenWhile(Signal& signal, bool level);
  bool Visible() const {
    for (const auto& [s, level] : hiddenWhile_)
      if (s->Level() == level) return false;
    return true;
  }
  // Whether a bridge passes requests to its secondary side now (a PCI Express port whose link is
  // down or disabled does not: requests end at the port as unsupported and read all ones).
  virtual bool ForwardsDownstream() const { return true; }

  // A BAR that sizes like a real one: the bits below the size read back as the type flags.
  // flags: bit 0 I/O; for memory bits 2:1 type, bit 3 prefetchable.
  void DefineBar(unsigned index, std::uint32_t size, std::uint32_t flags);
  // The current base of a BAR and whether the command register decodes its kind.
  std::uint32_t BarBase(unsigned index) const;
  bool BarDecodes(unsigned index) const;

  // Functions behind this bridge, by device and function number on its secondary bus.
  void Attach(unsigned device, unsigned function, std::unique_ptr<PciFunction> child);
  PciFunction* Child(unsigned device, unsigned function) const;
  const std::map<unsigned, std::unique_ptr<PciFunction>>& Children() const { return children_; }

 protected:
  // Told of every bus-side read the function is about to answer (not of peeks): a device whose
  // answers depend on how often it was read (a fault that drifts or makes it vanish) counts here.
  virtual void OnBusRead() {}

 private:
  std::string name_;
  RegisterFile config_;
  std::vector<std::pair<const Signal*, bool>> hiddenWhile_;
  std::map<unsigned, std::unique_ptr<PciFunction>> children_;  // key: device << 3 | function
};

class PciTopology {
 public:
  // A second function at one address is a modelling or board error, never a silent replacement.
  void AttachRoot(unsigned device, unsigned function, std::unique_ptr<PciFunction> fn);
  // Takes a function off bus 0 (a board that says it is absent), if one is there.
  void DetachRoot(unsigned device, unsigned function);
  // The function a request for bus:device.function reaches, or null.
  PciFunction* Route(unsigned bus, unsigned device, unsigned function) const;
  PciFunction* Root(unsigned device, unsigned function) const;
  // Every function with the bus number it currently answers on (for reports and resets).
  void ForEach(const std::function<void(unsigned bus, unsigned dev, unsigned fn, PciFunction&)>& visit) const;

 private:
  PciFunction* RouteBelow(const PciFunction& bridge, unsigned bus, unsigned device, unsigned function) const;
  std::map<unsigned, std::unique_ptr<PciFunction>> root_;
};

}  // namespace sim::hw
