#include "sim/hw/devices/gpio_block.h"

#include <string>

namespace sim::hw {

using namespace gpio;

GpioBlock::GpioBlock(bool perPinLayout, std::bitset<kPins> inputsHigh)
    : RegisterBlockDevice("gpio", perPinLayout ? kPerPinSize : kBankedSize), perPin_(perPinLayout), inputsHigh_(inputsHigh) {
  if (perPin_) {
    // Every pin starts as a GPIO input owned by the ACPI side.
    for (unsigned b = 0; b < 3; ++b)
      Regs().Define({kOwnership[b], 4, b == 2 ? 0x7FFFFFFFu : 0xFFFFFFFFu, 0, 0, "GPIO_OWN"});
    for (unsigned pin = 0; pin < kPins; ++pin) {
      Regs().Define({PinConfig(pin), 4, 0x00000005, kPinInputLevel, 0, "GPIO_CONFIG"});
      Regs().Define({PinConfig(pin) + 4, 4, 0x00000000, 0, 0, "GPIO_CONFIG_HI"});
    }
    return;
  }
  // Every pin starts as a native function; direction input.
  const char* use[3] = {"GPIO_USE_SEL", "GPIO_USE_SEL2", "GPIO_USE_SEL3"};
  const char* dir[3] = {"GP_IO_SEL", "GP_IO_SEL2", "GP_IO_SEL3"};
  const char* lvl[3] = {"GP_LVL", "GP_LVL2", "GP_LVL3"};
  for (unsigned b = 0; b < 3; ++b) {
    Regs().Define({kUseSelect[b], 4, 0, 0, 0, use[b]});
    Regs().Define({kDirection[b], 4, b == 2 ? 0x7FFFFFFFu : 0xFFFFFFFFu, 0, 0, dir[b]});
    Regs().Define({kLevel[b], 4, 0, 0, 0, lvl[b]});
  }
  Regs().Define({kInvert0, 4, 0, 0, 0, "GPI_INV"});
}

std::uint32_t GpioBlock::Register(std::uint32_t reg, std::uint32_t stored) const {
  if (perPin_) {
    if (reg < PinConfig(0) || (reg - PinConfig(0)) % 8 != 0) return stored;
    const unsigned pin = (reg - PinConfig(0)) / 8;
    if (pin >= kPins) return stored;
    return (stored & ~kPinInputLevel) | (inputsHigh_[pin] ? kPinInputLevel : 0);
  }
  for (unsigned b = 0; b < 3; ++b) {
    if (reg != kLevel[b]) continue;
    const std::uint32_t inputs = Regs().Get(kDirection[b], 4);
    std::uint32_t pins = 0;
    for (unsigned bit = 0; bit < 32 && 32 * b + bit < kPins; ++bit)
      if (inputsHigh_[32 * b + bit]) pins |= 1u << bit;
    return (stored & ~inputs) | (pins & inputs);
  }
  return stored;
}

std::uint32_t GpioBlock::Overlay(std::uint32_t offset, unsigned width, std::uint32_t stored) const {
  // Fold the inputs into the aligned dword(s) the access touches, then cut the access out.
  std::uint32_t out = 0;
  for (unsigned i = 0; i < width; ++i) {
    const std::uint32_t o = offset + i, reg = o & ~3u;
    const std::uint32_t byte = (Register(reg, Regs().Get(reg, 4)) >> (8 * (o & 3))) & 0xFF;
    out |= byte << (8 * i);
  }
  (void)stored;
  return out;
}

void GpioBlock::OnRead(std::uint32_t offset, unsigned width, std::uint32_t& value) { value = Overlay(offset, width, value); }

std::uint32_t GpioBlock::PeekValue(std::uint32_t offset, unsigned width) const { return Overlay(offset, width, 0); }

GpioBlock& AddGpioBlock(Machine& m, const LpcBridge& lpc, const board::BoardNode& node) {
  std::bitset<kPins> high;
  for (const auto& item : node.Items("inputs_high")) {
    const auto pin = item.AsNumber(kPins - 1);
    high.set(pin);
  }
  auto& block = m.Own<GpioBlock>(lpc.Family() == HubFamily::Series2, high);
  const std::uint32_t size = block.Size();
  m.Io().Add(&block, [&lpc, size] { return lpc.GpioRange(size); });
  return block;
}

}  // namespace sim::hw
