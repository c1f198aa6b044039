/*
 * Converts hardware locations between their text form and Location values. ParseLocation splits
 * the text at the first colon into a space name and a rest, takes an optional width off the end,
 * then one branch per space checks the ranges and builds the value, while each refusal leaves
 * through Fail with a message. FormatLocation goes the other way, and what it prints for a parsed
 * location parses back to the same value.
 */
#include "sim/hw/location.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "sim/hw/printable.h"

namespace sim::hw {
namespace {

// Succeeds only when the whole string is digits of the base and fits 64 bits, because from_chars
// stops quietly at the first foreign character. The pointer test refuses "12g", though out then
// already holds 12, so callers must not use out after a false return. A bare "0x" keeps its prefix
// and fails at the x.
bool ParseNumber(std::string_view s, std::uint64_t& out, int base) {
  if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && p == s.data() + s.size();
}

// "0x..." or decimal.
bool ParseAny(std::string_view s, std::uint64_t& out) {
  // Without the prefix the text is decimal: "0x10" is 16, "10" and "010" are both ten, and "1f" is
  // refused.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return ParseNumber(s, out, 16);
  return ParseNumber(s, out, 10);
}

// A null error pointer is allowed; the message is then dropped and only the empty result reports
// the failure.
std::optional<Location> Fail(std::string* error, std::string msg) {
  if (error) *error = std::move(msg);
  return std::nullopt;
}

}  // namespace

// Masks each field so that an oversized one cannot spill into its neighbour. 00:1f.0+0xf0 packs to
// 0x1f << 15 | 0xf0 = 0xf80f0. The width is stored unchecked.
Location Location::Cfg(unsigned bus, unsigned dev, unsigned fn, unsigned reg, unsigned width) {
  return {Space::Cfg, std::uint64_t(bus & 0xFF) << 20 | (dev & 0x1F) << 15 | (fn & 7) << 12 | (reg & 0xFFF), width};
}

std::optional<Location> ParseLocation(std::string_view text, std::string* error) {
  // Typed by a user or read from a board: quoted with its control characters escaped, and only
  // so much of it that the message stays a line.
  constexpr std::size_t kShown = 60;
  // Built before any check because nearly every refusal below quotes it.
  const std::string quoted =
      "'" + Printable(text.substr(0, kShown)) + (text.size() > kShown ? "..." : "") + "'";
  // Only the first colon ends the space name; those inside cfg, sb and mbx locations stay in the
  // rest.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos)
    return Fail(error, "location " + quoted + " has no space prefix (io:, mem:, cfg:, msr:, cmos:, sb:, mbx:)");
  const std::string_view kind = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);

  // Optional "/bits" suffix.
  std::optional<unsigned> widthBytes;
  // An absent suffix leaves widthBytes empty, which lets each space tell its default from a width
  // the user wrote. The suffix must come off here, since the number parser refuses trailing
  // characters.
  if (auto slash = rest.rfind('/'); slash != std::string_view::npos) {
    std::uint64_t bits = 0;
    if (!ParseNumber(rest.substr(slash + 1), bits, 10) || (bits != 8 && bits != 16 && bits != 32 && bits != 64))
      return Fail(error, "location " + quoted + ": width must be /8, /16, /32 or /64");
    widthBytes = unsigned(bits / 8);
    rest = rest.substr(0, slash);
  }
  auto alignedOk = [&](std::uint64_t addr, unsigned w) { return addr % w == 0; };

  Location loc;
  std::uint64_t a = 0;
  if (kind == "io" || kind == "mem") {
    loc.space = kind == "io" ? Space::Io : Space::Mem;
    if (!ParseAny(rest, a)) return Fail(error, "location " + quoted + ": bad address");
    // The 4-byte default also applies to ports, so "io:0x71" is refused as misaligned and needs
    // "/8".
    loc.width = widthBytes.value_or(4);
    const std::uint64_t limit = kind == "io" ? 0xFFFF : 0xFFFFFFFFull;
    if (loc.width > 4) return Fail(error, "location " + quoted + ": widest access is /32");
    // The first test keeps the sum in the second from wrapping at 64 bits. The second checks the
    // last byte: for io:0xffff/16 it is 0x10000, past the limit.
    if (a > limit || a + loc.width - 1 > limit) return Fail(error, "location " + quoted + ": address out of range");
    // The model decodes aligned accesses only; a misaligned one would name bytes of two registers.
    if (!alignedOk(a, loc.width)) return Fail(error, "location " + quoted + ": address not aligned to its width");
    loc.address = a;
    return loc;
  }
  if (kind == "cfg") {
    // bb:dd.f+0xreg
    const auto plus = rest.find('+');
    const auto c2 = rest.find(':');
    const auto dot = rest.find('.');
    // The order test matters as much as the presence tests: the field lengths below are
    // differences of these positions and would wrap if the separators were swapped.
    if (plus == std::string_view::npos || c2 == std::string_view::npos || dot == std::string_view::npos || !(c2 < dot && dot < plus))
      return Fail(error, "location " + quoted + ": expected cfg:BB:DD.F+0xREG");
    std::uint64_t bus, dev, fn, reg;
    // Bus, device and function are hexadecimal even without a prefix, so "1f" is device 31. The
    // register goes through ParseAny instead, where "+0xf0" and "+240" mean the same.
    if (!ParseNumber(rest.substr(0, c2), bus, 16) || bus > 0xFF) return Fail(error, "location " + quoted + ": bad bus");
    if (!ParseNumber(rest.substr(c2 + 1, dot - c2 - 1), dev, 16) || dev > 0x1F) return Fail(error, "location " + quoted + ": bad device");
    if (!ParseNumber(rest.substr(dot + 1, plus - dot - 1), fn, 16) || fn > 7) return Fail(error, "location " + quoted + ": bad function");
    if (!ParseAny(rest.substr(plus + 1), reg) || reg > 0xFFF) return Fail(error, "location " + quoted + ": bad register (0 to 0xfff)");
    loc = Location::Cfg(unsigned(bus), unsigned(dev), unsigned(fn), unsigned(reg), widthBytes.value_or(4));
    if (loc.width > 4) return Fail(error, "location " + quoted + ": widest access is /32");
    if (!alignedOk(reg, loc.width) || reg + loc.width > 0x1000) return Fail(error, "location " + quoted + ": register not aligned to its width");
    return loc;
  }
  if (kind == "msr") {
    if (!ParseAny(rest, a) || a > 0xFFFFFFFF) return Fail(error, "location " + quoted + ": bad MSR index");
    // The width is fixed here, so a suffix may only restate it.
    if (widthBytes && *widthBytes != 8) return Fail(error, "location " + quoted + ": an MSR is /64");
    return Location{Space::Msr, a, 8};
  }
  if (kind == "cmos") {
    if (!ParseAny(rest, a) || a > 0xFF) return Fail(error, "location " + quoted + ": CMOS offset must be 0 to 0xff");
    if (widthBytes && *widthBytes != 1) return Fail(error, "location " + quoted + ": a CMOS byte is /8");
    return Location{Space::Cmos, a, 1};
  }
  if (kind == "sb") {
    const auto c2 = rest.find(':');
    std::uint64_t port, off;
    if (c2 == std::string_view::npos || !ParseAny(rest.substr(0, c2), port) || !ParseAny(rest.substr(c2 + 1), off))
      return Fail(error, "location " + quoted + ": expected sb:0xPORT:0xOFFSET");
    // Location::Sb does not mask its arguments, so an offset over 16 bits would run into the port
    // bits if it got past this test.
    if (port > 0xFF || off > 0xFFFF) return Fail(error, "location " + quoted + ": sideband port is 8 bits, offset 16 bits");
    if (widthBytes && *widthBytes != 4) return Fail(error, "location " + quoted + ": a sideband register is /32");
    return Location::Sb(unsigned(port), unsigned(off));
  }
  if (kind == "mbx") {
    const auto c2 = rest.find(':');
    // With no second colon this is empty and the next test refuses it, so c2 + 1 below is computed
    // only from a real position.
    const std::string_view which = c2 == std::string_view::npos ? std::string_view{} : rest.substr(0, c2);
    if (which != "a" && which != "b" && which != "A" && which != "B")
      return Fail(error, "location " + quoted + ": expected mbx:a:0xADDRESS or mbx:b:0xADDRESS");
    if (!ParseAny(rest.substr(c2 + 1), a) || a > 0xFFFFFFFF) return Fail(error, "location " + quoted + ": mailbox address is 32 bits");
    if (widthBytes && *widthBytes != 4) return Fail(error, "location " + quoted + ": a mailbox register is /32");
    return Location::Mbx(which == "b" || which == "B" ? 1 : 0, std::uint32_t(a));
  }
  return Fail(error, "location " + quoted + ": unknown space '" + Printable(kind.substr(0, kShown)) + "' (io, mem, cfg, msr, cmos, sb, mbx)");
}

// Bits above the width are masked off and the rest is zero-padded: 5 at one byte gives "0x05".
// Eight bytes need 18 characters and the terminator, which fits the buffer.
std::string Hex(std::uint64_t value, unsigned widthBytes) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llx", int(widthBytes * 2), static_cast<unsigned long long>(value & WidthMask(widthBytes)));
  return buf;
}

// The width is printed only for io, mem and cfg; the other spaces have a single width each.
std::string FormatLocation(const Location& loc) {
  char buf[64];
  const unsigned bits = loc.width * 8;
  switch (loc.space) {
    case Space::Io: std::snprintf(buf, sizeof buf, "io:0x%04llx/%u", (unsigned long long)loc.address, bits); break;
    case Space::Mem: std::snprintf(buf, sizeof buf, "mem:0x%08llx/%u", (unsigned long long)loc.address, bits); break;
    case Space::Cfg:
      std::snprintf(buf, sizeof buf, "cfg:%02x:%02x.%x+0x%03x/%u", loc.Bus(), loc.Device(), loc.Function(), loc.Register(), bits);
      break;
    case Space::Msr: std::snprintf(buf, sizeof buf, "msr:0x%llx", (unsigned long long)loc.address); break;
    case Space::Cmos: std::snprintf(buf, sizeof buf, "cmos:0x%02llx", (unsigned long long)loc.address); break;
    case Space::Sideband:
      // Undoes the packing of Location::Sb: 0xea2554 prints as sb:0xea:0x2554.
      std::snprintf(buf, sizeof buf, "sb:0x%02llx:0x%04llx", (unsigned long long)(loc.address >> 16), (unsigned long long)(loc.address & 0xFFFF));
      break;
    case Space::Mailbox:
      std::snprintf(buf, sizeof buf, "mbx:%c:0x%08llx", (loc.address >> 32) & 1 ? 'b' : 'a', (unsigned long long)(loc.address & 0xFFFFFFFF));
      break;
  }
  return buf;
}

}  // namespace sim::hw
