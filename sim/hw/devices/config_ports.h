// The legacy configuration mechanism: an address register at 0xCF8 (dword accesses only) and the
// data window 0xCFC-0xCFF. A data access with the enable bit set becomes a configuration request
// for the bus, device, function and register the address holds.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/machine.h"

namespace sim::hw {

class ConfigAddressPort : public RangeDevice {
 public:
  std::string_view Name() const override { return "config-address"; }
  AccessStatus Read(std::uint32_t, unsigned, std::uint32_t& value) override { value = address_; return AccessStatus::Ok; }
  AccessStatus Write(std::uint32_t, unsigned, std::uint32_t value) override {
    address_ = value & 0x80FFFFFC;
    return AccessStatus::Ok;
  }
  std::uint32_t Peek(std::uint32_t, unsigned) const override { return address_; }
  void PlatformReset(ResetKind) override { address_ = 0; }
  std::uint32_t Value() const { return address_; }

 private:
  std::uint32_t address_ = 0;
};

class ConfigDataPort : public RangeDevice {
 public:
  ConfigDataPort(Machine& m, const ConfigAddressPort& address) : m_(m), address_(address) {}
  std::string_view Name() const override { return "config-data"; }
  AccessStatus Read(std::uint32_t offset, unsigned width, std::uint32_t& value) override;
  AccessStatus Write(std::uint32_t offset, unsigned width, std::uint32_t value) override;
  std::uint32_t Peek(std::uint32_t offset, unsigned width) const override;
  bool TracesItself() const override { return true; }

  // The configuration offset (bus << 20 | device << 15 | function << 12 | register) addressed.
  static std::uint32_t TargetOffset(std::uint32_t address, std::uint32_t dataOffset);

 private:
  Machine& m_;
  const ConfigAddressPort& address_;
};

// Installs both ports on the machine's I/O map.
void AddConfigPorts(Machine& m);

}  // namespace sim::hw
