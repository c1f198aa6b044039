/*
 * Checks the text form of simulated hardware locations in both directions. Good texts go through
 * the parser, have their space, packed address and byte width compared, and are then formatted and
 * parsed again. Bad texts must yield no location and a one-line reason.
 */
#include <gtest/gtest.h>

#include "sim/hw/location.h"

using sim::hw::Location;
using sim::hw::ParseLocation;
using sim::hw::Space;

TEST(Location, ParsesEveryFormAndFormatsItBack) {
  struct Case {
    const char* text;
    Space space;
    std::uint64_t address;
    unsigned width;
    // The canonical text can differ from the input: hex digits turn lower case, a memory location
    // gains its default /32, a mailbox loses it, and a configuration offset is padded to three
    // digits.
    const char* canonical;
  } cases[] = {
      {"io:0x1802/16", Space::Io, 0x1802, 2, "io:0x1802/16"},
      {"mem:0xfed1c000/32", Space::Mem, 0xFED1C000, 4, "mem:0xfed1c000/32"},
      {"mem:0xFED1C000", Space::Mem, 0xFED1C000, 4, "mem:0xfed1c000/32"},
      {"cfg:00:1f.0+0xf0/32", Space::Cfg, 0xF80F0, 4, "cfg:00:1f.0+0x0f0/32"},
      {"cfg:01:00.0+0x100/8", Space::Cfg, 0x100100, 1, "cfg:01:00.0+0x100/8"},
      {"msr:0x150", Space::Msr, 0x150, 8, "msr:0x150"},
      {"cmos:0x0a", Space::Cmos, 0x0A, 1, "cmos:0x0a"},
      {"sb:0xea:0x2554", Space::Sideband, 0xEA2554, 4, "sb:0xea:0x2554"},
      {"mbx:b:0x0c008018", Space::Mailbox, 0x1'0C008018ull, 4, "mbx:b:0x0c008018"},
      {"mbx:A:0x0C308803/32", Space::Mailbox, 0x0C308803, 4, "mbx:a:0x0c308803"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto loc = ParseLocation(c.text, &error);
    ASSERT_TRUE(loc) << c.text << ": " << error;
    EXPECT_EQ(loc->space, c.space) << c.text;
    // Addresses are packed: cfg:00:1f.0+0xf0 is 0x1f << 15 | 0xf0 = 0xF80F0, and mailbox b sets
    // bit 32 above its 32-bit address.
    EXPECT_EQ(loc->address, c.address) << c.text;
    EXPECT_EQ(loc->width, c.width) << c.text;
    EXPECT_EQ(sim::hw::FormatLocation(*loc), c.canonical);
    EXPECT_EQ(ParseLocation(sim::hw::FormatLocation(*loc), nullptr), loc) << c.text;
  }
}

TEST(Location, RejectsMalformedTextWithAReason) {
  // Besides bad syntax these cover ranges and alignment: a dword at port 0xffff runs past the port
  // space, device 0x20 and function 8 do not exist, and a dword at offset 2 is misaligned.
  const char* bad[] = {"", "0x80", "port:0x80", "io:0x80/12", "io:0xffff/32", "io:zz", "mem:0x100000000",
                       "cfg:00:1f+0xf0", "cfg:00:20.0+0x0", "cfg:00:1f.8+0x0", "cfg:00:1f.0+0x1000", "cfg:00:1f.0+0x2/32",
                       "msr:0x150/32", "cmos:0x100", "sb:0xea", "sb:0x100:0x0", "mem:0x0/64",
                       "mbx:c:0x10", "mbx:0x10", "mbx:b:0x100000000", "mbx:b:0x10/16"};
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(ParseLocation(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(error.find('\n'), std::string::npos) << text;
  }
}
