#include "firmware/board_early/gpio_table.h"

namespace board_early {

namespace {

constexpr GpioEntry GpioInput(UINT32 pin, UINT8 invert) { return {pin, kGpioInput, invert, 0, 0}; }
constexpr GpioEntry GpioOutput(UINT32 pin, UINT8 level) { return {pin, kGpioOutput, 0, level, 0}; }
constexpr GpioEntry GpioNative(UINT32 pin) { return {pin, kGpioNative, 0, 0, 0}; }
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
static_assert(sizeof(kSeries2Table) / sizeof(kSeries2Table[0]) == 96);

// Series-1 and other hubs: this board leaves every pin as the hub's reset made it.
constexpr GpioEntry kBankedTable[] = {kEnd};

// Per-pin layout (series 2).
constexpr UINT16 kOwnership[3] = {kGpioBase + 0x00, kGpioBase + 0x04, kGpioBase + 0x08};
constexpr UINT16 PinConfig(UINT32 pin) { return static_cast<UINT16>(kGpioBase + 0x100 + 8 * pin); }
constexpr UINT32 kPinGpio = 1u << 0;
constexpr UINT32 kPinInput = 1u << 2;
constexpr UINT32 kPinInvert = 1u << 3;
constexpr UINT32 kPinInputLevel = 1u << 30;
constexpr UINT32 kPinOutputLevel = 1u << 31;

// Banked layout (other hubs): bank = pin / 32, bit = pin % 32; only bank 0 has an invert register.
constexpr UINT16 kUseSelect[3] = {kGpioBase + 0x00, kGpioBase + 0x30, kGpioBase + 0x40};
constexpr UINT16 kDirection[3] = {kGpioBase + 0x04, kGpioBase + 0x34, kGpioBase + 0x44};
constexpr UINT16 kLevel[3] = {kGpioBase + 0x0C, kGpioBase + 0x38, kGpioBase + 0x48};
constexpr UINT16 kInvert0 = kGpioBase + 0x2C;

constexpr UINT32 kBanks = 3;
constexpr UINT32 kPinCount = 95;

// Bound: a table is at most one entry per pin; a missing terminator stops there.
constexpr UINT32 kMaxEntries = kPinCount;

void ApplyPerPin(const GpioEntry* table) {
  UINT32 ownership[kBanks];
  for (UINT32 b = 0; b < kBanks; ++b) ownership[b] = Io::Read32(kOwnership[b]);
  for (UINT32 n = 0; n < kMaxEntries && table[n].Pin != kGpioTableEnd; ++n) {
    const GpioEntry& e = table[n];
    if (e.Pin >= kPinCount) continue;  // no such pin: no register to touch
    const UINT32 bit = 1u << (e.Pin % 32);
    UINT32& own = ownership[e.Pin / 32];
    UINT32 r = Io::Read32(PinConfig(e.Pin));
    switch (e.Kind) {
      case kGpioInput:
        r |= kPinGpio | kPinInput;
        own &= ~bit;
        if (e.Invert == kInverted) r |= kPinInvert;
        else if (e.Invert == kNotInverted) r &= ~kPinInvert;
        break;
      case kGpioOutput:
        r = (r & ~kPinInput) | kPinGpio;
        own &= ~bit;
        if (e.Level == kLow) r &= ~kPinOutputLevel;
        else if (e.Level == kHigh) r |= kPinOutputLevel;
        break;
      case kGpioNative: r &= ~kPinGpio; break;
      default: break;
    }
    Io::Write32(PinConfig(e.Pin), r);  // one write per entry, changed or not
  }
  for (UINT32 b = 0; b < kBanks; ++b) Io::Write32(kOwnership[b], ownership[b]);
}

void ApplyBanked(const GpioEntry* table) {
  UINT32 use[kBanks], dir[kBanks], level[kBanks];
  for (UINT32 b = 0; b < kBanks; ++b) {
    use[b] = Io::Read32(kUseSelect[b]);
    dir[b] = Io::Read32(kDirection[b]);
    level[b] = Io::Read32(kLevel[b]);
  }
  UINT32 invert = Io::Read32(kInvert0);
  for (UINT32 n = 0; n < kMaxEntries && table[n].Pin != kGpioTableEnd; ++n) {
    const GpioEntry& e = table[n];
    if (e.Pin >= kPinCount) continue;
    const UINT32 bank = e.Pin / 32;
    const UINT32 bit = 1u << (e.Pin % 32);
    switch (e.Kind) {
      case kGpioInput:
        use[bank] |= bit;
        dir[bank] |= bit;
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
  for (UINT32 b = 0; b < kBanks; ++b) Io::Write32(kUseSelect[b], use[b]);
  for (UINT32 b = 0; b < kBanks; ++b) Io::Write32(kLevel[b], level[b]);
  for (UINT32 b = 0; b < kBanks; ++b) Io::Write32(kDirection[b], dir[b]);
  Io::Write32(kInvert0, invert);
}

bool PerPinLayoutById(UINT16 deviceId) { return deviceId >= 0x9C41 && deviceId <= 0x9C47; }

}  // namespace

void ApplyGpioTable(const GpioEntry* table, bool perPinLayout) {
  if (perPinLayout) ApplyPerPin(table);
  else ApplyBanked(table);
}

void ApplyBoardGpioTable() {
  if (Series() == fwlib::HubSeries9C) ApplyPerPin(kSeries2Table);
  else ApplyBanked(kBankedTable);
}

UINT8 ReadGpioLevel(UINT32 pin) {
  if (pin >= kPinCount) return 0;
  const auto deviceId = static_cast<UINT16>(Cfg::Read32(kLpcDeviceVendor) >> 16);
  if (PerPinLayoutById(deviceId)) return (Io::Read32(PinConfig(pin)) & kPinInputLevel) ? 1 : 0;
  return (Io::Read32(kLevel[pin / 32]) >> (pin % 32)) & 1;
}

}  // namespace board_early
