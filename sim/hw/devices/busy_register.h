// A 32-bit register that starts an operation: setting its request bit raises its busy bit, which
// clears a set time later, or never (a fault). Both the integrated graphics device (+ 0x130040:
// request bit 31, busy bit 30) and the system agent (MchBar + 0x5F0C: request bit 0, busy bit 9)
// take the device down this way before it is disabled. The other bits are plain storage; the busy
// bit itself cannot be written.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "sim/hw/clock.h"
#include "sim/hw/device.h"

namespace sim::hw {

struct BusyRegisterSpec {
  std::string name;
  std::uint32_t requestBit = 0, busyBit = 0;  // masks
  std::uint64_t busyNs = 0;                   // from the request to the busy bit clearing
  bool stuck = false;                         // fault: the busy bit never clears
};

class BusyRegister : public RegisterBlockDevice {
 public:
  BusyRegister(VirtualClock& clock, const BusyRegisterSpec& spec);
  void PlatformReset(ResetKind kind) override;

  // What the boot did with it, for the report: how often the operation was asked for, when last,
  // and when its busy bit cleared (none while it is still busy, or was never asked).
  unsigned Requests() const { return requests_; }
  std::optional<std::uint64_t> LastRequestNs() const { return lastRequestNs_; }
  std::optional<std::uint64_t> ClearedNs() const { return clearedNs_; }
  bool Busy() const { return (Regs().Get(0, 4) & spec_.busyBit) != 0; }
  const BusyRegisterSpec& Spec() const { return spec_; }

 private:
  VirtualClock& clock_;
  BusyRegisterSpec spec_;
  TimedEvent done_;
  unsigned requests_ = 0;
  std::optional<std::uint64_t> lastRequestNs_, clearedNs_;
};

}  // namespace sim::hw
