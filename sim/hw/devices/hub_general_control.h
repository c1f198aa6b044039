// The hub's general control register at Rcba + 0x3410. Bit 4 is the alternate access mode that
// makes the RTC index port 0x70 read back the last index written (with its NMI-disable bit 7);
// without it a read of port 0x70 floats high. Bit 2 routes port-0x80 cycles to PCI. Plain storage
// otherwise. The alternate access mode drives `signals::kRtcIndexReadable`.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace gcs {
inline constexpr std::uint32_t kOffset = 0x3410;  // from Rcba
inline constexpr std::uint32_t kAlternateAccess = 1u << 4;
}  // namespace gcs

namespace signals {
inline constexpr const char* kRtcIndexReadable = "hub.rtc_index_readable";
}  // namespace signals

class HubGeneralControl : public RegisterBlockDevice {
 public:
  explicit HubGeneralControl(Signal& indexReadable) : RegisterBlockDevice("hub-general-control", 4), indexReadable_(indexReadable) {
    Regs().Define({0, 4, 0, 0, 0, "GCS"});
    Regs().OnWrite(0, [this](const RegisterWrite&) { Drive(); });
    Drive();
  }
  bool AlternateAccess() const { return (Regs().Get(0, 4) & gcs::kAlternateAccess) != 0; }
  void PlatformReset(ResetKind kind) override {
    RegisterBlockDevice::PlatformReset(kind);
    Drive();
  }
  bool Poke(std::uint32_t offset, unsigned width, std::uint32_t value) override {
    const bool ok = RegisterBlockDevice::Poke(offset, width, value);
    Drive();
    return ok;
  }

 private:
  void Drive() { indexReadable_.Drive(AlternateAccess()); }
  Signal& indexReadable_;
};

HubGeneralControl& AddHubGeneralControl(Machine& m, const LpcBridge& lpc);

}  // namespace sim::hw
