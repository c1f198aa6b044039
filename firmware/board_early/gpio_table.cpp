/*
 * Applies a table of pin settings to the hub's GPIO registers through I/O ports at the fixed GPIO
 * base, and reads back single pin levels. Two register layouts exist: one configuration dword per
 * pin, or one bit per pin in three banks, and each has its own apply routine working from the same
 * entry format. Both routines read the shared bank registers first, edit the copies while walking
 * the table, and write them back at the end, so bits of pins the table doesn't name return as they
 * were read. The GPIO window must already be open, which the module entry sees to before it
 * applies the board table.
 */
#include "firmware/board_early/gpio_table.h"

#include "firmware/platform/registers/gpio.h"

namespace board_early {

namespace {

// The apply loops look at Invert only for inputs and at Level only for outputs, so the zeros
// filled in for the other kinds have no effect.
constexpr GpioEntry GpioInput(std::uint32_t pin, std::uint8_t invert) { return {pin, kGpioInput, invert, 0, 0}; }
constexpr GpioEntry GpioOutput(std::uint32_t pin, std::uint8_t level) { return {pin, kGpioOutput, 0, level, 0}; }
constexpr GpioEntry GpioNative(std::uint32_t pin) { return {pin, kGpioNative, 0, 0, 0}; }
constexpr GpioEntry kEnd = {kGpioTableEnd, 0, 0, 0, 0};

// Series-2 hub: every pin once, in ascending order.
constexpr GpioEntry kSeries2Table[] = {
    GpioInput(0, kNotInverted), GpioInput(1, kNotInverted), GpioInput(2, kNotInverted), GpioInput(3, kNotInverted),
    GpioOutput(4, kHigh), GpioOutput(5, kHigh), GpioOutput(6, kHigh), GpioOutput(7, kHigh),
    GpioOutput(8, kHigh), GpioOutput(9, kHigh), GpioOutput(10, kHigh), GpioOutput(11, kHigh),
    GpioOutput(12, kHigh), GpioOutput(13, kHigh), GpioOutput(14, kHigh), GpioOutput(15, kLow),
    GpioInput(16, kNotInverted), GpioInput(17, kNotInverted), GpioOutput(18, kHigh), GpioOutput(19, kHigh),
    GpioNative(20), GpioNative(21), GpioOutput(22, kHigh), GpioNative(23),
    GpioOutput(24, kHigh), GpioOutput(25, kHigh), GpioOutput(26, kHigh), GpioOutput(27, kHigh),
    GpioOutput(28, kHigh), GpioOutput(29, kHigh), GpioNative(30), GpioNative(31),
    GpioNative(32), GpioOutput(33, kHigh), GpioInput(34, kInverted), GpioInput(35, kInverted),
    GpioInput(36, kInverted), GpioInput(37, kNotInverted), GpioOutput(38, kHigh), GpioOutput(39, kHigh),
    GpioOutput(40, kHigh), GpioOutput(41, kHigh), GpioInput(42, kNotInverted), GpioInput(43, kNotInverted),
    GpioInput(44, kInverted), GpioOutput(45, kHigh), GpioOutput(46, kHigh), GpioOutput(47, kHigh),
    GpioInput(48, kNotInverted), GpioInput(49, kNotInverted), GpioOutput(50, kHigh), GpioInput(51, kNotInverted),
    GpioOutput(52, kHigh), GpioOutput(53, kLow), GpioOutput(54, kHigh), GpioOutput(55, kHigh),
    GpioOutput(56, kHigh), GpioOutput(57, kHigh), GpioOutput(58, kHigh), GpioOutput(59, kHigh),
    GpioOutput(60, kHigh), GpioNative(61), GpioOutput(62, kHigh), GpioNative(63),
    GpioOutput(64, kHigh), GpioOutput(65, kHigh), GpioOutput(66, kHigh), GpioOutput(67, kHigh),
    GpioOutput(68, kHigh), GpioOutput(69, kHigh), GpioInput(70, kNotInverted), GpioNative(71),
    GpioOutput(72, kHigh), GpioInput(73, kInverted), GpioNative(74), GpioNative(75),
    GpioOutput(76, kHigh), GpioOutput(77, kHigh), GpioOutput(78, kHigh), GpioOutput(79, kHigh),
    GpioOutput(80, kHigh), GpioNative(81), GpioNative(82), GpioInput(83, kNotInverted),
    GpioInput(84, kNotInverted), GpioInput(85, kNotInverted), GpioOutput(86, kHigh), GpioInput(87, kNotInverted),
    GpioInput(88, kNotInverted), GpioInput(89, kInverted), GpioInput(90, kNotInverted), GpioOutput(91, kHigh),
    GpioOutput(92, kHigh), GpioOutput(93, kHigh), GpioOutput(94, kHigh),
    kEnd,
};
// 95 pins plus the terminator. This catches a dropped or added entry, but not a pin listed twice.
static_assert(sizeof(kSeries2Table) / sizeof(kSeries2Table[0]) == 96);

// Series-1 and other hubs: this board leaves every pin as the hub's reset made it.
constexpr GpioEntry kBankedTable[] = {kEnd};

namespace gpio = regs::gpio;
using gpio::kPinGpio, gpio::kPinInput, gpio::kPinInvert, gpio::kPinInputLevel, gpio::kPinOutputLevel;

// Per-pin layout (series 2).
constexpr std::uint16_t PinConfig(std::uint32_t pin) { return Io::At(kGpioBase, gpio::PinConfig(pin)); }

// Banked layout (other hubs): bank = pin / 32, bit = pin % 32; only bank 0 has an invert register.

constexpr std::uint32_t kBanks = 3;
// Pins 0 to 94: two full banks of 32 and 31 pins in the last one.
constexpr std::uint32_t kPinCount = 95;

// Bound: a table is at most one entry per pin; a missing terminator stops there.
constexpr std::uint32_t kMaxEntries = kPinCount;

// Edits each pin's own dword at once but collects the ownership bits, which 32 pins share, and
// writes them only after every pin is configured.
void ApplyPerPin(const GpioEntry* table) {
  std::uint32_t ownership[kBanks];
  for (std::uint32_t b = 0; b < kBanks; ++b) ownership[b] = Io::Read(kGpioBase, gpio::kOwnership[b]);
  for (std::uint32_t n = 0; n < kMaxEntries && table[n].Pin != kGpioTableEnd; ++n) {
    const GpioEntry& e = table[n];
    if (e.Pin >= kPinCount) continue;  // no such pin: no register to touch
    // Pin 53, for example, is bit 21 of ownership word 1.
    const std::uint32_t bit = 1u << (e.Pin % 32);
    std::uint32_t& own = ownership[e.Pin / 32];
    std::uint32_t keep = 0xFFFFFFFF, set = 0;  // of the pin's configuration dword
    switch (e.Kind) {
      case kGpioInput:
        set |= kPinGpio | kPinInput;
        own &= ~bit;
        // An Invert value that is neither constant leaves the pin's inversion as found; Level
        // works the same way for outputs.
        if (e.Invert == kInverted) set |= kPinInvert;
        else if (e.Invert == kNotInverted) keep &= ~kPinInvert;
        break;
      case kGpioOutput:
        keep &= ~kPinInput;
        set |= kPinGpio;
        own &= ~bit;
        if (e.Level == kLow) keep &= ~kPinOutputLevel;
        else if (e.Level == kHigh) set |= kPinOutputLevel;
        break;
      // A native pin gives up only its GPIO select bit; its ownership bit and its other settings
      // stay.
      case kGpioNative: keep &= ~kPinGpio; break;
      default: break;
    }
    Io::AndThenOr32(PinConfig(e.Pin), keep, set);  // one write per entry, changed or not
  }
  for (std::uint32_t b = 0; b < kBanks; ++b) Io::Write(kGpioBase, gpio::kOwnership[b], ownership[b]);
}

// With a table that holds only the terminator the loop body never runs, and the registers get back
// the values just read.
void ApplyBanked(const GpioEntry* table) {
  std::uint32_t use[kBanks], dir[kBanks], level[kBanks];
  for (std::uint32_t b = 0; b < kBanks; ++b) {
    use[b] = Io::Read(kGpioBase, gpio::kUseSelect[b]);
    dir[b] = Io::Read(kGpioBase, gpio::kDirection[b]);
    level[b] = Io::Read(kGpioBase, gpio::kLevel[b]);
  }
  std::uint32_t invert = Io::Read(kGpioBase, gpio::kInvert0);
  for (std::uint32_t n = 0; n < kMaxEntries && table[n].Pin != kGpioTableEnd; ++n) {
    const GpioEntry& e = table[n];
    if (e.Pin >= kPinCount) continue;
    const std::uint32_t bank = e.Pin / 32;
    const std::uint32_t bit = 1u << (e.Pin % 32);
    switch (e.Kind) {
      case kGpioInput:
        use[bank] |= bit;
        dir[bank] |= bit;
        // Inversion asked for on pin 32 or above is ignored here, while the per-pin layout honours
        // it.
        if (bank == 0 && e.Invert == kInverted) invert |= bit;
        else if (bank == 0 && e.Invert == kNotInverted) invert &= ~bit;
        break;
      case kGpioOutput:
        use[bank] |= bit;
        dir[bank] &= ~bit;
        if (e.Level == kHigh) level[bank] |= bit;
        else if (e.Level == kLow) level[bank] &= ~bit;
        break;
      case kGpioNative: use[bank] &= ~bit; break;
      default: break;
    }
  }
  for (std::uint32_t b = 0; b < kBanks; ++b) Io::Write(kGpioBase, gpio::kUseSelect[b], use[b]);
  // Levels go out before directions, so a pin turning from input to output has its level bit
  // written before it starts to drive.
  for (std::uint32_t b = 0; b < kBanks; ++b) Io::Write(kGpioBase, gpio::kLevel[b], level[b]);
  for (std::uint32_t b = 0; b < kBanks; ++b) Io::Write(kGpioBase, gpio::kDirection[b], dir[b]);
  Io::Write(kGpioBase, gpio::kInvert0, invert);
}

bool PerPinLayoutById(std::uint16_t deviceId) { return deviceId >= 0x9C41 && deviceId <= 0x9C47; }

}  // namespace

// The caller picks the layout, and it must match the hub: nothing here checks it, and the two
// layouts use different registers.
void ApplyGpioTable(const GpioEntry* table, bool perPinLayout) {
  if (perPinLayout) ApplyPerPin(table);
  else ApplyBanked(table);
}

void ApplyBoardGpioTable() {
  if (Series() == fwlib::HubSeries9C) ApplyPerPin(kSeries2Table);
  else ApplyBanked(kBankedTable);
}

// Returns 0 for a pin that doesn't exist, which a caller can't tell from a low level.
std::uint8_t ReadGpioLevel(std::uint32_t pin) {
  if (pin >= kPinCount) return 0;
  // The device ID is the upper half of the dword: 0x9C43 there falls in the per-pin range. In the
  // banked layout pin 70 is bit 6 of level register 2.
  const auto deviceId = static_cast<std::uint16_t>(Cfg::Read(kLpc, lpc::kDeviceVendor) >> 16);
  if (PerPinLayoutById(deviceId)) return (Io::Read32(PinConfig(pin)) & kPinInputLevel) ? 1 : 0;
  return (Io::Read(kGpioBase, gpio::kLevel[pin / 32]) >> (pin % 32)) & 1;
}

}  // namespace board_early
