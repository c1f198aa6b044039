// The hub's GPIO I/O block at the base the LPC bridge decodes (GPIOBASE 0:31.0 + 0x48, enabled by
// 0x4C bit 4), in the hub's register layout:
//  - banked (series 1 and other hubs, 128 bytes): use select, direction (1 = input) and level
//    registers for pins 0-31 (+ 0x00, + 0x04, + 0x0C), 32-63 (+ 0x30, + 0x34, + 0x38) and 64-94
//    (+ 0x40, + 0x44, + 0x48), input invert for pins 0-31 (+ 0x2C). A level bit of a pin whose
//    direction is input reads the pin; of an output, what was written.
//  - per pin (series 2, 1 KiB): ownership for pins 0-31, 32-63, 64-94 (+ 0x00, + 0x04, + 0x08) and
//    one configuration register per pin at + 0x100 + 8 * pin: bit 0 GPIO (1) or native, bit 2
//    input, bit 3 inverted, bit 30 the pin's input level (read-only), bit 31 output level.
// The pins' input levels come from the board. Every pin set as a GPIO output drives the signal
// `signals::HubGpioOutput(pin)` with its output level (a pin that is an input or native drives
// nothing and reads low there) and `signals::HubGpioDriven(pin)` high, so another device can be
// wired to it: a slot reset, a power enable. A device that knows the board's pull resistor on the
// line tells "driven low" from "not driven" by the second signal.
#pragma once
#include <bitset>
#include <vector>

#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace gpio {
inline constexpr unsigned kPins = 95;
inline constexpr std::uint32_t kBankedSize = 0x80, kPerPinSize = 0x400;
inline constexpr std::uint32_t kUseSelect[3] = {0x00, 0x30, 0x40}, kDirection[3] = {0x04, 0x34, 0x44},
                               kLevel[3] = {0x0C, 0x38, 0x48}, kInvert0 = 0x2C;
inline constexpr std::uint32_t kOwnership[3] = {0x00, 0x04, 0x08};
constexpr std::uint32_t PinConfig(unsigned pin) { return 0x100 + 8 * pin; }
inline constexpr std::uint32_t kPinInputLevel = 1u << 30;
}  // namespace gpio

class GpioBlock : public RegisterBlockDevice {
 public:
  GpioBlock(bool perPinLayout, std::bitset<gpio::kPins> inputsHigh, SignalSet& signals);

  bool PerPinLayout() const { return perPin_; }
  std::uint32_t Size() const { return perPin_ ? gpio::kPerPinSize : gpio::kBankedSize; }
  // The level a pin drives: set as a GPIO output and its output level high.
  bool OutputHigh(unsigned pin) const;
  // Whether the pin is set as a GPIO output, driving its line.
  bool Drives(unsigned pin) const;

  void PlatformReset(ResetKind kind) override;
  bool Poke(std::uint32_t offset, unsigned width, std::uint32_t value) override;

 private:
  void DriveOutputs();
  bool perPin_;
  std::bitset<gpio::kPins> inputsHigh_;
  std::vector<Signal*> outputs_, driven_;  // by pin
};

// Board section "hub"/"gpio": inputs_high (pin numbers whose input level is high).
GpioBlock& AddGpioBlock(Machine& m, const LpcBridge& lpc, std::bitset<gpio::kPins> inputsHigh);

}  // namespace sim::hw
