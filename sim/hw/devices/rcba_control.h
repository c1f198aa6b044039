// Device-control registers of the hub's root-complex block that the device and USB steps use:
// I/O APIC range (Rcba + 0x31FE), memory-throttling pins (+ 0x33C8, + 0x33D4), HPET decode
// (+ 0x3404), the LAN-disable bit (+ 0x3414), function disables (+ 0x3418), reset request and
// control (+ 0x3420 to + 0x342B) and the LAN's flash region (+ 0x3860). Only these windows are
// mapped, in front of the block, whose other registers (the flash descriptor among them) belong
// to the block's own model.
//
// The LAN-disable byte (+ 0x3414) lives in the RTC well: every reset keeps it. Each bit of the
// function-disable register drives the signal `signals::HubFunctionDisabled(bit)`, which hides
// the function it names. The reset-pending bit (+ 0x3420 bit 7) is the hub asking for a reset: a
// board can leave it set before the first boot, and the reset that follows clears it. The
// LAN-disable bit drives `signals::kHubLanDisabled`. The I/O APIC range (+ 0x31FE) and the HPET
// decode (+ 0x3404) are the decoders `decoder::kIoApic` and `decoder::kHpet` that those devices
// attach to.
#pragma once
#include <vector>

#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace rcbactl {
inline constexpr std::uint32_t kBlockOffset = 0x3000;  // device offset 0 is Rcba + 0x3000
inline constexpr std::uint32_t kIoApicControl = 0x31FE, kThrottlePinsHigh = 0x33C8, kThrottlePins = 0x33D4,
                               kHpetControl = 0x3404, kLanControl = 0x3414, kFunctionDisable = 0x3418,
                               kResetPending = 0x3420, kResetControl = 0x3428, kLanRegion = 0x3860;
inline constexpr std::uint8_t kLanDisabled = 0x20;
inline constexpr std::uint32_t kDisableXhci = 1u << 27, kDisableEhci0 = 1u << 15, kDisableEhci1 = 1u << 13;
inline constexpr std::uint32_t kNoLanRegion = 0x00007FFF;
}  // namespace rcbactl

namespace decoder {
inline constexpr const char* kHpet = "Hpet";      // a 1 KiB page from 0xFED00000
inline constexpr const char* kIoApic = "IoApic";  // a 256-byte window from 0xFEC00000
}  // namespace decoder

namespace signals {
inline constexpr const char* kHubLanDisabled = "hub.lan_disable";
}  // namespace signals

class RcbaControl : public RegisterBlockDevice {
 public:
  explicit RcbaControl(SignalSet& signals);

  // By Rcba offset, for the devices whose decode these registers steer.
  std::uint32_t Reg(std::uint32_t rcbaOffset, unsigned width) const {
    return Regs().Get(rcbaOffset - rcbactl::kBlockOffset, width);
  }
  bool FunctionDisabled(std::uint32_t bit) const { return (Reg(rcbactl::kFunctionDisable, 4) & bit) != 0; }

  void PlatformReset(ResetKind kind) override;
  bool Poke(std::uint32_t offset, unsigned width, std::uint32_t value) override;
  // The signals of the function disables and the LAN-disable bit, from the registers now.
  void DriveSignals();

 private:
  void DriveFunctionDisables();
  SignalSet& signals_;};

// Board keys: "flash_descriptor"/"lan_region" (+ 0x3860) and "rcba"/"init" (offset/width ->
// value, the registers' content before the first boot).
struct RcbaControlSettings {
  std::uint32_t lanRegion = 0x00020001;
  struct Content {
    std::uint32_t offset;  // from Rcba
    unsigned width;        // bytes
    std::uint32_t value;
  };
  std::vector<Content> init;
};
// Whether [offset, offset + width) from Rcba lies in one of the registers modelled here.
bool RcbaControlHolds(std::uint64_t offset, unsigned width);
RcbaControl& AddRcbaControl(Machine& m, const RcbaControlSettings& settings);

}  // namespace sim::hw
