// The memory-mapped configuration window. It decodes where the host bridge's 0:0.0 + 0x60 says:
// bit 0 enables it, bits 2:1 give its length (256, 128 or 64 buses), the base is aligned to it.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/machine.h"

namespace sim::hw {

class ConfigWindow : public RangeDevice {
 public:
  explicit ConfigWindow(Machine& m) : m_(m) {}
  std::string_view Name() const override { return "config-window"; }
  AccessStatus Read(std::uint32_t offset, unsigned width, std::uint32_t& value) override {
    value = m_.ConfigRead(offset, width, Via::Window);
    return AccessStatus::Ok;
  }
  AccessStatus Write(std::uint32_t offset, unsigned width, std::uint32_t value) override {
    m_.ConfigWrite(offset, width, value, Via::Window);
    return AccessStatus::Ok;
  }
  std::uint32_t Peek(std::uint32_t offset, unsigned width) const override {
    return std::uint32_t(m_.Peek(Location{Space::Cfg, offset, width}).value_or(WidthMask(width)));
  }
  bool TracesItself() const override { return true; }

  // Where a PCIEXBAR value puts the window.
  static Range WindowFor(std::uint64_t pciexbar);

 private:
  Machine& m_;
};

void AddConfigWindow(Machine& m);

}  // namespace sim::hw
