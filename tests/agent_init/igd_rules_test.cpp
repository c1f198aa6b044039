// The integrated graphics step's decisions: keeping the device, a graphics-port display giving
// way, the aperture change, BAR decoding and the address space the devices need.
#include <gtest/gtest.h>

#include "firmware/agent_init/igd_rules.h"

using namespace agent_init;

// A missing device outranks mode 1, and mode 1 outranks the external display. Mode 2 gives the
// device up only when an external display exists and the primary setting is 1.
TEST(IgdRules, KeepOrDisableTheIntegratedDevice) {
  using D = DisplayLocation;
  const struct {
    bool present;
    UINT8 mode;
    D display;
    UINT8 primary;
    bool keep;
    const char* why;
  } cases[] = {
      {false, 1, D::None, 0, false, "no device"},
      {true, 0, D::None, 0, false, "mode 0 disables"},
      {true, 1, D::OnPeg, 1, true, "mode 1 enables even with an external primary display"},
      {true, 2, D::OnHubPort, 1, false, "mode 2, a hub-port display that is primary"},
      {true, 2, D::OnHubPort, 0, true, "mode 2, the integrated device is primary"},
      {true, 2, D::None, 1, true, "mode 2, no external display"},
      {true, 0xFF, D::OnPeg, 1, false, "any other mode acts as 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(IgdKeepEnabled(c.present, c.mode, c.display, c.primary), c.keep) << c.why;
}

TEST(IgdRules, AGraphicsPortDisplayYieldsOnlyWhenPortsMayBeSwitchedOff) {
  using D = DisplayLocation;
  // The arguments are PegKeepPortsEnabled, whether the integrated device is present, the primary
  // display setting and the display found earlier. The next three lines each flip one of them.
  EXPECT_TRUE(PegDisplayYields(0, true, 0, D::None)) << "integrated device present and primary";
  EXPECT_FALSE(PegDisplayYields(1, true, 0, D::None)) << "PegKeepPortsEnabled keeps it";
  EXPECT_FALSE(PegDisplayYields(0, true, 1, D::None)) << "the external display is primary";
  EXPECT_FALSE(PegDisplayYields(0, false, 0, D::None)) << "no integrated device to fall back on";
  EXPECT_TRUE(PegDisplayYields(0, false, 1, D::OnHubPort)) << "a hub-port display came first";
}

TEST(IgdRules, ApertureCodes) {
  // And 0xF9 clears bits 2:1 before Or puts the code there, so size 1 leaves field value 0 and
  // size 2 leaves 1.
  EXPECT_EQ(ApertureChange(1).And, 0xF9);
  EXPECT_EQ(ApertureChange(1).Or, 0x00);
  EXPECT_EQ(ApertureChange(2).And, 0xF9);
  EXPECT_EQ(ApertureChange(2).Or, 0x02);
  // Nothing is cleared here because Or 0x06 sets both bits, giving field value 3 whatever was
  // there.
  for (UINT8 other : {0, 3, 0xFF}) {
    EXPECT_EQ(ApertureChange(other).And, 0xFF) << int(other);
    EXPECT_EQ(ApertureChange(other).Or, 0x06) << int(other);
  }
}

TEST(IgdRules, BarProbes) {
  EXPECT_TRUE(BarIsIo(0x0000E001));
  EXPECT_FALSE(BarIsIo(0xF0000000));
  // Bits 2:1 equal to 10b mark a 64-bit BAR; bit 3 is only the prefetchable flag, so 0x8 alone
  // must not match.
  EXPECT_TRUE(BarIs64Bit(0xE000000C));
  EXPECT_FALSE(BarIs64Bit(0xE0000008)) << "32-bit prefetchable";
  EXPECT_EQ(MemoryBarSize(0xF0000000), 0x10000000u) << "256 MiB";
  // Dropping the low four bits leaves 0xFF000000, whose lowest set bit is the size.
  EXPECT_EQ(MemoryBarSize(0xFF00000C), 0x01000000u) << "16 MiB, 64-bit: the low bits are no part of the size";
  EXPECT_EQ(MemoryBarSize(0), 0u);
  // A size mask with holes counts its lowest bit that took the write, not its two's complement.
  EXPECT_EQ(MemoryBarSize(0xFF0F0000), 0x00010000u) << "bits 23:20 hard-wired 0";
  // Negating the mask would give 0xFFFFF000 here.
  EXPECT_EQ(MemoryBarSize(0x0000F000), 0x00001000u) << "the top bits hard-wired 0: not nearly 4 GiB";
  EXPECT_EQ(MemoryBarSize(0x0000000C), 0u) << "a 64-bit BAR of 4 GiB or more: nothing in its low half";
}

TEST(IgdRules, ByteCountsSaturate) {
  EXPECT_EQ(SaturatingAdd(0x80000000u, 0x80000000u), 0xFFFFFFFFu) << "4 GiB does not wrap to 0";
  EXPECT_EQ(SaturatingAdd(0xFFFFFFFFu, 1u), 0xFFFFFFFFu);
  EXPECT_EQ(SaturatingAdd(0x10000000u, 0x01000000u), 0x11000000u);
  // The true sum is 2^32. Wrapped to 0 it would select 1024, the smallest space; saturated it
  // selects 2048.
  EXPECT_EQ(MmioSizeForTotal(SaturatingAdd(0xC0000000u, 0x40000000u)), 2048);
}

TEST(IgdRules, AddressSpaceBelowFourGigabytes) {
  // Each full 256 MiB adds 256 to a base of 1024, up to four steps: 0x30000000 is three steps,
  // 1024 + 768 = 1792.
  EXPECT_EQ(MmioSizeForTotal(0), 1024);
  EXPECT_EQ(MmioSizeForTotal(0x0FFFFFFF), 1024);
  EXPECT_EQ(MmioSizeForTotal(0x10000000), 1280) << "exactly 0x10000000";
  EXPECT_EQ(MmioSizeForTotal(0x20000000), 1536);
  EXPECT_EQ(MmioSizeForTotal(0x30000000), 1792) << "768 MB";
  EXPECT_EQ(MmioSizeForTotal(0x3FFFFFFF), 1792);
  EXPECT_EQ(MmioSizeForTotal(0x40000000), 2048);
  EXPECT_EQ(MmioSizeForTotal(0xFFFFFFFF), 2048);
  // The default board's card: 256 MiB + 16 MiB.
  EXPECT_EQ(MmioSizeForTotal(0x10000000 + 0x01000000), 1280);
}
