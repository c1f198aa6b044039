// The hub's ACPI I/O block at the base the LPC bridge decodes. The power-management timer at + 8
// is a free-running 24-bit counter at 3.579545 MHz derived from the virtual clock.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace acpi {
inline constexpr std::uint32_t kPmTimer = 0x08;
inline constexpr std::uint64_t kPmTimerHz = 3'579'545;
}  // namespace acpi

class AcpiBlock : public RegisterBlockDevice {
 public:
  explicit AcpiBlock(const VirtualClock& clock);

  // The timer's value at a virtual time (24 bits).
  static std::uint32_t PmTimerAt(std::uint64_t ns);

 protected:
  void OnRead(std::uint32_t offset, unsigned width, std::uint32_t& value) override;
  std::uint32_t PeekValue(std::uint32_t offset, unsigned width) const override;

 private:
  std::uint32_t Overlay(std::uint32_t offset, unsigned width, std::uint32_t stored) const;
  const VirtualClock& clock_;
};

AcpiBlock& AddAcpiBlock(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
