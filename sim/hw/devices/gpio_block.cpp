/*
 * Keeps the hub's GPIO registers in one of two layouts and mirrors their effect onto board
 * signals. Writes to the use, direction, level or pin configuration registers run DriveOutputs,
 * which works out every pin again through Drives and OutputHigh; resets and pokes end there too,
 * so the signals follow the registers whichever way these change. Input levels are fixed at
 * construction and are merged in only when a register is read.
 */
#include "sim/hw/devices/gpio_block.h"

#include <string>

namespace sim::hw {

using namespace gpio;

GpioBlock::GpioBlock(bool perPinLayout, std::bitset<kPins> inputsHigh, SignalSet& signals)
    : RegisterBlockDevice("gpio", perPinLayout ? kPerPinSize : kBankedSize),
      perPin_(perPinLayout), inputsHigh_(inputsHigh) {
  for (unsigned pin = 0; pin < kPins; ++pin) {
    // The addresses are kept and indexed by pin, so the signals must outlive the block.
    outputs_.push_back(&signals[signals::HubGpioOutput(pin)]);
    driven_.push_back(&signals[signals::HubGpioDriven(pin)]);
  }
  auto drive = [this](const RegisterWrite&) { DriveOutputs(); };
  if (perPin_) {
    // Every pin starts as a GPIO input owned by the ACPI side.
    for (unsigned b = 0; b < 3; ++b)
      Regs().Define({kOwnership[b], 4, b == 2 ? 0x7FFFFFFFu : 0xFFFFFFFFu, 0, 0, "GPIO_OWN"});
    for (unsigned pin = 0; pin < kPins; ++pin) {
      // The reset value 5 sets bit 0 (GPIO) and bit 2 (input), so Drives is false until firmware
      // clears bit 2.
      Regs().Define({PinConfig(pin), 4, 0x00000005, kPinInputLevel, 0, "GPIO_CONFIG"});
      Regs().Define({PinConfig(pin) + 4, 4, 0x00000000, 0, 0, "GPIO_CONFIG_HI"});
      // The pin's input level reads in bit 30.
      Regs().OnRead(PinConfig(pin), [this, pin](std::uint32_t stored) {
        return (stored & ~kPinInputLevel) | (inputsHigh_[pin] ? kPinInputLevel : 0);
      });
      Regs().OnWrite(PinConfig(pin), drive);
    }
    return;
  }
  // Every pin starts as a native function; direction input.
  const char* use[3] = {"GPIO_USE_SEL", "GPIO_USE_SEL2", "GPIO_USE_SEL3"};
  const char* dir[3] = {"GP_IO_SEL", "GP_IO_SEL2", "GP_IO_SEL3"};
  const char* lvl[3] = {"GP_LVL", "GP_LVL2", "GP_LVL3"};
  for (unsigned b = 0; b < 3; ++b) {
    Regs().Define({kUseSelect[b], 4, 0, 0, 0, use[b]});
    // The last bank has only 31 pins, 64 to 94, so its bit 31 starts clear.
    Regs().Define({kDirection[b], 4, b == 2 ? 0x7FFFFFFFu : 0xFFFFFFFFu, 0, 0, dir[b]});
    Regs().Define({kLevel[b], 4, 0, 0, 0, lvl[b]});
    // A level bit of an input reads the pin; of an output, what was written.
    Regs().OnRead(kLevel[b], [this, b](std::uint32_t stored) {
      const std::uint32_t inputs = Regs().Get(kDirection[b], 4);
      std::uint32_t pins = 0;
      for (unsigned bit = 0; bit < 32 && 32 * b + bit < kPins; ++bit)
        if (inputsHigh_[32 * b + bit]) pins |= 1u << bit;
      // With direction 0x3, stored level 0x6 and pins 0x1, the two inputs give 0x1 and the output
      // bits give 0x4, so the read returns 0x5.
      return (stored & ~inputs) | (pins & inputs);
    });
    for (std::uint32_t reg : {kUseSelect[b], kDirection[b], kLevel[b]}) Regs().OnWrite(reg, drive);
  }
  Regs().Define({kInvert0, 4, 0, 0, 0, "GPI_INV"});
}

bool GpioBlock::Drives(unsigned pin) const {
  if (pin >= kPins) return false;
  if (perPin_) {
    const std::uint32_t config = Regs().Get(PinConfig(pin), 4);
    return (config & 1) && !(config & 4);
  }
  // Pin 50 is bit 18 of bank 1, so its use select is at 0x30 and its direction at 0x34.
  const unsigned b = pin / 32, bit = pin % 32;
  const bool gpio = (Regs().Get(kUseSelect[b], 4) >> bit) & 1;
  const bool input = (Regs().Get(kDirection[b], 4) >> bit) & 1;
  return gpio && !input;
}

bool GpioBlock::OutputHigh(unsigned pin) const {
  if (!Drives(pin)) return false;
  if (perPin_) return (Regs().Get(PinConfig(pin), 4) & (1u << 31)) != 0;
  return (Regs().Get(kLevel[pin / 32], 4) >> (pin % 32)) & 1;
}

void GpioBlock::DriveOutputs() {
  // The level first: an observer of "driven" then sees the level the pin drives.
  for (unsigned pin = 0; pin < kPins; ++pin) {
    outputs_[pin]->Drive(OutputHigh(pin));
    driven_[pin]->Drive(Drives(pin));
  }
}

void GpioBlock::PlatformReset(ResetKind kind) {
  RegisterBlockDevice::PlatformReset(kind);
  // The reset values leave no pin driving, so this releases every line and lets wired devices see
  // it.
  DriveOutputs();
}

bool GpioBlock::Poke(std::uint32_t offset, unsigned width, std::uint32_t value) {
  const bool ok = RegisterBlockDevice::Poke(offset, width, value);
  DriveOutputs();
  return ok;
}

GpioBlock& AddGpioBlock(Machine& m, const LpcBridge& lpc, std::bitset<kPins> inputsHigh) {
  // The layout is fixed here by the hub family and decides both the register map and the block's
  // size.
  auto& block = m.Own<GpioBlock>(lpc.Family() == HubFamily::Series2, inputsHigh, m.Signals());
  m.AttachAt(m.Io(), decoder::kGpioBase, block, 0, 0, kPriorityDevice);
  return block;
}

}  // namespace sim::hw
