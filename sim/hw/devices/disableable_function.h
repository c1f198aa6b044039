// A hub PCI function that disappears while its bit in the function-disable register
// (Rcba + 0x3418) is set: configuration reads and writes go unclaimed (reads all ones) and a peek
// shows all ones, as if nothing sat at that address. Shared by the USB controllers.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "sim/hw/devices/rcba_control.h"
#include "sim/hw/pci.h"

namespace sim::hw {

class DisableableFunction : public PciFunction {
 public:
  DisableableFunction(std::string name, const PciIdentity& id, const RcbaControl& rcba, std::uint32_t disableBit)
      : PciFunction(std::move(name), id), rcba_(rcba), disableBit_(disableBit) {}

  AccessStatus ConfigRead(std::uint32_t reg, unsigned width, std::uint32_t& value) override {
    if (!Visible()) return AccessStatus::Unclaimed;
    return PciFunction::ConfigRead(reg, width, value);
  }
  AccessStatus ConfigWrite(std::uint32_t reg, unsigned width, std::uint32_t value) override {
    if (!Visible()) return AccessStatus::Unclaimed;
    return PciFunction::ConfigWrite(reg, width, value);
  }
  std::uint32_t ConfigPeek(std::uint32_t reg, unsigned width) const override {
    return Visible() ? PciFunction::ConfigPeek(reg, width) : std::uint32_t(WidthMask(width));
  }

  bool Visible() const { return !rcba_.FunctionDisabled(disableBit_); }

 private:
  const RcbaControl& rcba_;
  std::uint32_t disableBit_;
};

}  // namespace sim::hw
