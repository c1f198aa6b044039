#include "sim/report/margin_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace sim::report {
namespace {

// ---- Text and numbers that mean the same on every host ----

// Integer text through to_chars: no locale, no thousands separators.
std::string Int(long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Fixed-point text with `decimals` digits after the point, rounded half away from zero. Values
// are limited before they get here (kDrawLimit), so the scaled integer cannot overflow.
std::string Fixed(double v, int decimals) {
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const long long scaled = std::llround(v * double(scale));
  const long long mag = scaled < 0 ? -scaled : scaled;
  std::string s = scaled < 0 ? "-" : "";
  s += Int(mag / scale);
  if (decimals > 0) {
    std::string frac = Int(mag % scale);
    s += "." + std::string(std::size_t(decimals) - frac.size(), '0') + frac;
  }
  return s;
}

// Coordinates to a tenth of a pixel: plenty for a screen, short to read.
std::string Px(double v) { return Fixed(v, 1); }

// Appends one code point as UTF-8.
void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// XML-escaped text for element content and attribute values alike. A board name may hold
// anything: bytes that are not UTF-8 and characters XML cannot carry (controls other than tab and
// newline, U+FFFE, U+FFFF) become U+FFFD, so the document stays well-formed whatever was typed.
// At most `maxChars` characters are kept (a long name would run off the picture), then "...".
std::string Xml(std::string_view text, std::size_t maxChars = 200) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (chars == maxChars) {
      out += "...";
      break;
    }
    const auto b0 = static_cast<unsigned char>(text[i]);
    char32_t c = kReplacement;
    std::size_t len = 1;
    if (b0 < 0x80) {
      c = b0;
    } else {
      const std::size_t need = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
      if (need != 0 && i + need <= text.size()) {
        char32_t v = need == 2 ? (b0 & 0x1F) : need == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        bool ok = true;
        for (std::size_t k = 1; k < need; ++k) {
          const auto b = static_cast<unsigned char>(text[i + k]);
          if ((b & 0xC0) != 0x80) ok = false;
          v = (v << 6) | (b & 0x3F);
        }
        const char32_t least = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
        if (ok && v >= least && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          c = v;
          len = need;
        }
      }
    }
    i += len;
    ++chars;
    if ((c < 0x20 && c != '\t' && c != '\n') || c == '\r' || c == 0xFFFE || c == 0xFFFF) c = kReplacement;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t':
      case '\n': out += ' '; break;  // one line of text in the picture
      default: PutUtf8(out, c);
    }
  }
  return out;
}

// ---- Colours ----

// One colour per preset number, the same in every picture, from a palette that colour-blind
// readers can tell apart; the search's usual candidates get the three most distinct.
const char* PresetColour(unsigned preset) {
  static constexpr const char* kByPreset[] = {
      "#999999",  // 0
      "#56b4e9",  // 1
      "#f0e442",  // 2
      "#e69f00",  // 3
      "#cc79a7",  // 4
      "#009e73",  // 5
      "#8c6d31",  // 6
      "#0072b2",  // 7
      "#6b6ecf",  // 8
      "#b5cf6b",  // 9
      "#636363",  // 10, the reserved preset
  };
  return preset < std::size(kByPreset) ? kByPreset[preset] : "#bbbbbb";
}

constexpr const char* kWrong = "#d62728";
constexpr const char* kWrongTint = "#fde0dd";
constexpr const char* kBand = "#c7e9c0";
constexpr const char* kFont = "DejaVu Sans, Verdana, Arial, Helvetica, sans-serif";

// Margins beyond this many steps are drawn at the limit: a model or a measurement gone wild
// must still give a picture (and integer pixel arithmetic that cannot overflow).
constexpr double kDrawLimit = 1.0e7;

bool Drawable(double v) { return std::isfinite(v); }
double Limited(double v) { return std::clamp(v, -kDrawLimit, kDrawLimit); }

// ---- Layout ----

constexpr double kBarWidth = 14, kBarGap = 2, kLanePad = 9, kPortGap = 22;
constexpr double kLeft = 78, kRight = 24, kMinWidth = 760;
constexpr double kPlotTop = 112, kPlotHeight = 300;

// Step ticks: whole steps, 1, 2 or 5 times a power of ten apart, at most about ten of them.
double TickStep(double span) {
  double step = 1;
  for (int i = 0; span / step > 10.0; ++i) step *= (i % 3 == 1) ? 2.5 : 2.0;  // 1, 2, 5, 10, 20, 50...
  return step;
}

// Vertical positions in whole tenths of a pixel from margins in whole hundredths of a step, in
// integers: the 32-bit host keeps doubles in x87 registers with more precision at some
// optimization levels than at others, and the picture must come out the same from every build.
struct Scale {
  double lo = -1, hi = 1, tick = 1;  // whole ticks, so whole steps
  double Y(double v) const {
    const long long top = std::llround(hi) * 100, span = std::llround(hi - lo) * 100;
    const long long c = std::clamp(std::llround(Limited(v) * 100), top - span, top);
    const long long height = std::llround(kPlotHeight * 10);
    const long long num = (top - c) * height;
    return kPlotTop + double((2 * num + span) / (2 * span)) / 10.0;
  }
};

// The value range always holds zero and one step above it, every drawn margin and every lane's
// one-step band, rounded out to whole ticks: equal margins, an empty port or one huge value each
// still give a sensible axis.
Scale ScaleFor(const MarginPicture& p) {
  double lo = -1, hi = 1;
  const auto take = [&](double v) {
    if (!Drawable(v)) return;
    lo = std::min(lo, Limited(v));
    hi = std::max(hi, Limited(v));
  };
  for (const PortMargins& port : p.ports) {
    for (const LaneMargins& lane : port.lanes) {
      for (const CandidateMargin& c : lane.candidates) {
        take(c.trueSteps);
        take(c.trueSteps - 1.0);
        if (c.measured.kind != MeasuredMargin::Kind::NotMeasured) take(c.measured.steps);
      }
      if (lane.chosenTrueSteps) take(*lane.chosenTrueSteps);
    }
  }
  Scale s;
  s.tick = TickStep(hi - lo);
  s.lo = std::floor(lo / s.tick) * s.tick;
  s.hi = std::ceil(hi / s.tick) * s.tick;
  if (s.hi - s.lo < s.tick) s.hi = s.lo + s.tick;
  return s;
}

double LaneWidth(const LaneMargins& lane) {
  const double n = double(std::max<std::size_t>(lane.candidates.size(), 1));
  return n * kBarWidth + (n - 1) * kBarGap + 2 * kLanePad;
}

std::string Steps(double v) {
  if (!Drawable(v)) return "not a number";
  if (v > kDrawLimit) return "more than " + Fixed(kDrawLimit, 0) + " (drawn at that)";
  if (v < -kDrawLimit) return "less than " + Fixed(-kDrawLimit, 0) + " (drawn at that)";
  return Fixed(v, 2);
}

// A tick label short enough for the axis: ticks a thousand or a million steps apart are all
// multiples of that, so "20k" and "5M" lose nothing.
std::string TickLabel(double v, double tick) {
  const long long n = std::llround(v);
  if (tick >= 1e6) return Int(n / 1000000) + (n != 0 ? "M" : "");
  if (tick >= 1e3) return Int(n / 1000) + (n != 0 ? "k" : "");
  return Int(n);
}

struct Svg {
  std::string s;
  Svg& operator<<(const std::string& t) {
    s += t;
    return *this;
  }
  Svg& operator<<(const char* t) {
    s += t;
    return *this;
  }
};

void Text(Svg& o, double x, double y, const std::string& escaped, const std::string& attrs) {
  o << "<text x=\"" << Px(x) << "\" y=\"" << Px(y) << "\" " << attrs << ">" << escaped << "</text>\n";
}

std::string Hex(unsigned v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return s.size() < 2 ? "0" + s : s;
}

// The legend: every preset the picture uses, then what the marks mean. Drawn left to right from
// `x`, wrapping at `width`.
void Legend(Svg& o, const MarginPicture& p, double width) {
  std::vector<unsigned> presets;
  for (const PortMargins& port : p.ports)
    for (const LaneMargins& lane : port.lanes)
      for (const CandidateMargin& c : lane.candidates)
        if (std::find(presets.begin(), presets.end(), c.preset) == presets.end()) presets.push_back(c.preset);
  double x = kLeft, y = 70;
  const auto room = [&](double w) {
    if (x + w > width - kRight) {
      x = kLeft;
      y += 18;
    }
  };
  o << "<g class=\"legend\" font-size=\"11\">\n";
  for (unsigned preset : presets) {
    room(70);
    o << "<rect x=\"" << Px(x) << "\" y=\"" << Px(y - 9) << "\" width=\"12\" height=\"10\" fill=\"" << PresetColour(preset)
      << "\"/>\n";
    Text(o, x + 16, y, "preset " + Int(preset), "");
    x += 70;
  }
  x += 10;
  room(80);
  o << "<rect x=\"" << Px(x) << "\" y=\"" << Px(y - 10) << "\" width=\"12\" height=\"12\" fill=\"none\" stroke=\"#000\" "
       "stroke-width=\"2\"/>\n";
  Text(o, x + 16, y, "chosen", "");
  x += 64;
  room(110);
  o << "<rect x=\"" << Px(x) << "\" y=\"" << Px(y - 10) << "\" width=\"12\" height=\"12\" fill=\"" << kWrongTint
    << "\" stroke=\"" << kWrong << "\" stroke-width=\"2\"/>\n";
  Text(o, x + 16, y, "chosen wrong", "");
  x += 98;
  room(140);
  o << "<rect x=\"" << Px(x) << "\" y=\"" << Px(y - 9) << "\" width=\"12\" height=\"10\" fill=\"" << kBand << "\"/>\n";
  Text(o, x + 16, y, "within a step of the best", "");
  x += 158;
  room(80);
  o << "<path d=\"M" << Px(x + 6) << " " << Px(y - 10) << " l5 5 l-5 5 l-5 -5 z\" fill=\"#fff\" stroke=\"#000\" "
       "stroke-width=\"1.5\"/>\n";
  Text(o, x + 16, y, "measured", "");
  x += 76;
  room(140);
  o << "<path d=\"M" << Px(x + 2) << " " << Px(y - 9) << " l8 8 m0 -8 l-8 8\" stroke=\"" << kWrong
    << "\" stroke-width=\"2\"/>\n";
  Text(o, x + 16, y, "measurement failed (counted 0)", "");
  o << "</g>\n";
}

void Lane(Svg& o, const LaneMargins& lane, double x0, const Scale& sc, double rowsTop) {
  const double w = LaneWidth(lane);
  const double y0 = sc.Y(0);
  const bool wrong = !lane.chosenRight;
  o << "<g class=\"lane" << (wrong ? " wrong" : "") << "\">\n";
  o << "<title>" << Xml("lane " + Int(lane.lane) + ": chosen preset " + Int(lane.chosenPreset) +
                        (wrong ? ", not within a step of the best" : ", within a step of the best"))
    << "</title>\n";
  if (wrong)
    o << "<rect class=\"wrong-lane\" x=\"" << Px(x0) << "\" y=\"" << Px(kPlotTop) << "\" width=\"" << Px(w)
      << "\" height=\"" << Px(kPlotHeight) << "\" fill=\"" << kWrongTint << "\"/>\n";

  // The band of margins within one step of the lane's best: a bar that reaches into it is a
  // right choice.
  double best = -kDrawLimit;
  bool anyTrue = false;
  for (const CandidateMargin& c : lane.candidates) {
    if (!Drawable(c.trueSteps)) continue;
    best = std::max(best, Limited(c.trueSteps));
    anyTrue = true;
  }
  if (anyTrue)
    o << "<rect class=\"band\" x=\"" << Px(x0 + 2) << "\" y=\"" << Px(sc.Y(best)) << "\" width=\"" << Px(w - 4)
      << "\" height=\"" << Px(sc.Y(best - 1) - sc.Y(best)) << "\" fill=\"" << kBand << "\"/>\n";

  bool chosenDrawn = false;
  for (std::size_t i = 0; i < lane.candidates.size(); ++i) {
    const CandidateMargin& c = lane.candidates[i];
    const double x = x0 + kLanePad + double(i) * (kBarWidth + kBarGap);
    const double cx = x + kBarWidth / 2;
    const bool chosen = c.preset == lane.chosenPreset && !chosenDrawn;
    chosenDrawn = chosenDrawn || chosen;
    std::string tip = "lane " + Int(lane.lane) + ", preset " + Int(c.preset) + ": true " + Steps(c.trueSteps) + " steps";
    switch (c.measured.kind) {
      case MeasuredMargin::Kind::Measured: tip += ", measured " + Steps(c.measured.steps); break;
      case MeasuredMargin::Kind::Failed: tip += ", measurement failed (counted " + Steps(c.measured.steps) + ")"; break;
      case MeasuredMargin::Kind::NotMeasured: tip += ", not measured"; break;
    }
    if (chosen) tip += wrong ? ", chosen (wrong)" : ", chosen";
    const std::string cls = std::string("bar") + (chosen ? " chosen" : "") + (chosen && wrong ? " wrong" : "");
    if (Drawable(c.trueSteps)) {
      const double yv = sc.Y(c.trueSteps);
      // A zero margin still shows as a sliver on the zero line.
      const double top = c.trueSteps < 0 ? y0 : std::min(yv, y0 - 1);
      const double height = c.trueSteps < 0 ? std::max(yv - y0, 1.0) : std::max(y0 - yv, 1.0);
      o << "<rect class=\"" << cls << "\" x=\"" << Px(x) << "\" y=\"" << Px(top) << "\" width=\"" << Px(kBarWidth)
        << "\" height=\"" << Px(height) << "\" fill=\"" << PresetColour(c.preset) << "\"";
      if (chosen) o << " stroke=\"" << (wrong ? kWrong : "#000") << "\" stroke-width=\"2.5\"";
      o << "><title>" << Xml(tip) << "</title></rect>\n";
      if (chosen) {
        // A pointer above the chosen bar (above the zero line when the bar hangs below it), clear
        // of the measured marker when that sits higher.
        double above = std::min(top, y0);
        if (c.measured.kind != MeasuredMargin::Kind::NotMeasured && Drawable(c.measured.steps))
          above = std::min(above, sc.Y(c.measured.steps) - 5);
        const double tipY = std::max(above - 3, kPlotTop - 2);
        o << "<path class=\"chosen-mark\" d=\"M" << Px(cx) << " " << Px(tipY) << " l-5 -7 h10 z\" fill=\""
          << (wrong ? kWrong : "#000") << "\"/>\n";
      }
    } else {
      Text(o, cx, y0 - 4, "?", "class=\"" + cls + "\" text-anchor=\"middle\" font-size=\"11\"");
    }
    if (c.measured.kind == MeasuredMargin::Kind::Measured && Drawable(c.measured.steps)) {
      const double ym = sc.Y(c.measured.steps);
      o << "<path class=\"measured\" d=\"M" << Px(cx) << " " << Px(ym - 5) << " l5 5 l-5 5 l-5 -5 z\" fill=\"#fff\" "
           "stroke=\"#000\" stroke-width=\"1.5\"/>\n";
    } else if (c.measured.kind == MeasuredMargin::Kind::Failed) {
      const double ym = sc.Y(Drawable(c.measured.steps) ? c.measured.steps : 0.0);
      o << "<path class=\"failed\" d=\"M" << Px(cx - 4) << " " << Px(ym - 4) << " l8 8 m0 -8 l-8 8\" stroke=\"" << kWrong
        << "\" stroke-width=\"2\"/>\n";
    }
  }
  if (!chosenDrawn && lane.chosenTrueSteps && Drawable(*lane.chosenTrueSteps)) {
    // The lane runs on a preset that was not a candidate: a dashed line at its true margin.
    const double y = sc.Y(*lane.chosenTrueSteps);
    o << "<line class=\"chosen-other\" x1=\"" << Px(x0 + 3) << "\" y1=\"" << Px(y) << "\" x2=\"" << Px(x0 + w - 3)
      << "\" y2=\"" << Px(y) << "\" stroke=\"" << (wrong ? kWrong : "#000") << "\" stroke-width=\"2\" "
      << "stroke-dasharray=\"4 2\"/>\n";
  }

  const double cx = x0 + w / 2;
  Text(o, cx, rowsTop, Int(lane.lane), "class=\"lane-number\" text-anchor=\"middle\" font-size=\"12\" font-weight=\"bold\"");
  Text(o, cx, rowsTop + 15, "P" + Int(lane.chosenPreset),
       std::string("class=\"chosen-preset\" text-anchor=\"middle\" font-size=\"12\"") +
           (wrong ? " fill=\"" + std::string(kWrong) + "\" font-weight=\"bold\"" : ""));
  if (wrong)
    Text(o, cx, rowsTop + 28, "wrong", "class=\"wrong-label\" text-anchor=\"middle\" font-size=\"10\" fill=\"" +
                                           std::string(kWrong) + "\" font-weight=\"bold\"");
  o << "</g>\n";
}

std::string Summary(const MarginPicture& p) {
  std::string s = "Lanes chosen right: " + Int(p.lanesRight) + " of " + Int(p.lanes);
  s += p.searchVirtualMs && Drawable(*p.searchVirtualMs)
           ? "; search time " + Fixed(Limited(*p.searchVirtualMs), 3) + " ms (virtual)"
           : "; search time not recorded";
  return s;
}

bool AnyCalibrated(const MarginPicture& p) {
  for (const PortMargins& port : p.ports)
    for (const LaneMargins& lane : port.lanes)
      for (const auto& v : lane.calibrated)
        if (v) return true;
  return false;
}

}  // namespace

std::string MarginPictureSvg(const MarginPicture& p) {
  std::size_t laneTotal = 0;
  double plotWidth = 0;
  for (const PortMargins& port : p.ports) {
    if (port.lanes.empty()) continue;
    if (plotWidth > 0) plotWidth += kPortGap;
    for (const LaneMargins& lane : port.lanes) plotWidth += LaneWidth(lane);
    laneTotal += port.lanes.size();
  }
  const double width = std::max(kMinWidth, kLeft + plotWidth + kRight);
  const bool calibrated = AnyCalibrated(p);
  const double rowsTop = kPlotTop + kPlotHeight + 18;
  const double portRow = rowsTop + 50;
  const double tableTop = portRow + 28;
  const double height = laneTotal == 0 ? 200 : calibrated ? tableTop + 6 * 14 + 16 : portRow + 20;

  Svg o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << Px(width) << "\" height=\"" << Px(height)
    << "\" viewBox=\"0 0 " << Px(width) << " " << Px(height) << "\" font-family=\"" << kFont << "\">\n";
  const std::string title = "Gen3 preset margins: " + Xml(p.board, 80) + ", boot " + Int(p.boot);
  o << "<title>" << title << "</title>\n";
  o << "<rect x=\"0\" y=\"0\" width=\"" << Px(width) << "\" height=\"" << Px(height) << "\" fill=\"#fff\"/>\n";
  Text(o, 16, 26, title, "class=\"title\" font-size=\"17\" font-weight=\"bold\"");
  Text(o, 16, 48, Xml(Summary(p)), "class=\"summary\" font-size=\"13\"");

  if (laneTotal == 0) {
    Text(o, width / 2, 120, "Nothing to draw: the search measured no lane.",
         "class=\"empty\" text-anchor=\"middle\" font-size=\"14\" fill=\"#555\"");
    o << "</svg>\n";
    return o.s;
  }

  Legend(o, p, width);
  const Scale sc = ScaleFor(p);
  const double plotRight = kLeft + plotWidth;

  // Axis, grid at every tick, and the zero line over the grid.
  o << "<g class=\"axis\" font-size=\"11\">\n";
  for (double v = sc.lo; v <= sc.hi + sc.tick / 2; v += sc.tick) {
    const double y = sc.Y(v);
    o << "<line x1=\"" << Px(kLeft - 4) << "\" y1=\"" << Px(y) << "\" x2=\"" << Px(plotRight) << "\" y2=\"" << Px(y)
      << "\" stroke=\"#e3e3e3\"/>\n";
    Text(o, kLeft - 7, y + 4, TickLabel(v, sc.tick), "class=\"tick\" text-anchor=\"end\"");
  }
  o << "<line x1=\"" << Px(kLeft) << "\" y1=\"" << Px(kPlotTop) << "\" x2=\"" << Px(kLeft) << "\" y2=\""
    << Px(kPlotTop + kPlotHeight) << "\" stroke=\"#444\"/>\n";
  const double midY = kPlotTop + kPlotHeight / 2;
  o << "<text x=\"20\" y=\"" << Px(midY) << "\" text-anchor=\"middle\" font-size=\"12\" transform=\"rotate(-90 20 " << Px(midY)
    << ")\">true margin (steps)</text>\n";
  o << "</g>\n";

  double x = kLeft;
  bool first = true;
  for (const PortMargins& port : p.ports) {
    if (port.lanes.empty()) continue;
    if (!first) x += kPortGap;
    first = false;
    const double portStart = x;
    o << "<g class=\"port\">\n";
    for (const LaneMargins& lane : port.lanes) {
      Lane(o, lane, x, sc, rowsTop);
      x += LaneWidth(lane);
    }
    o << "<path d=\"M" << Px(portStart + 2) << " " << Px(portRow - 14) << " v4 H" << Px(x - 2) << " v-4\" fill=\"none\" "
      << "stroke=\"#666\"/>\n";
    Text(o, (portStart + x) / 2, portRow + 2, "port " + Xml(port.name, 40),
         "class=\"port-name\" text-anchor=\"middle\" font-size=\"12\"");
    o << "</g>\n";
  }
  o << "<line class=\"zero\" x1=\"" << Px(kLeft) << "\" y1=\"" << Px(sc.Y(0)) << "\" x2=\"" << Px(plotRight) << "\" y2=\""
    << Px(sc.Y(0)) << "\" stroke=\"#000\" stroke-width=\"1.5\"/>\n";
  Text(o, kLeft - 7, rowsTop, "lane", "text-anchor=\"end\" font-size=\"11\" fill=\"#555\"");
  Text(o, kLeft - 7, rowsTop + 15, "chosen", "text-anchor=\"end\" font-size=\"11\" fill=\"#555\"");

  if (calibrated) {
    o << "<g class=\"calibration\" font-size=\"10\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\">\n";
    Text(o, 16, tableTop - 10, "calibrated receiver parameters (hex; - not written)",
         std::string("font-size=\"11\" fill=\"#555\" font-family=\"") + kFont + "\"");
    for (unsigned k = 0; k < hw::link::kLaneParameterCount; ++k) {
      const double y = tableTop + 4 + k * 14.0;
      Text(o, kLeft - 7, y, "0x" + Hex(hw::link::kFirstLaneParameter + k), "text-anchor=\"end\" fill=\"#555\"");
      double lx = kLeft;
      bool firstPort = true;
      for (const PortMargins& port : p.ports) {
        if (port.lanes.empty()) continue;
        if (!firstPort) lx += kPortGap;
        firstPort = false;
        for (const LaneMargins& lane : port.lanes) {
          const auto& v = lane.calibrated[k];
          Text(o, lx + LaneWidth(lane) / 2, y, v ? Hex(*v) : "-", "text-anchor=\"middle\"");
          lx += LaneWidth(lane);
        }
      }
    }
    o << "</g>\n";
  }
  o << "</svg>\n";
  return o.s;
}

MarginPicture MarginPictureFromGrade(const hw::link::SearchGrade& grade, const MarginPictureSources& sources,
                                     std::span<const unsigned> candidates) {
  using hw::link::kLaneCount;
  MarginPicture p;
  p.board = sources.board;
  p.boot = sources.boot;
  p.searchVirtualMs = sources.searchVirtualMs;
  std::vector<SearchPortLanes> ports = sources.ports;
  if (ports.empty()) {
    SearchPortLanes all{"0:1.0", {}};
    for (unsigned lane = 0; lane < kLaneCount; ++lane) all.lanes.push_back(lane);
    ports.push_back(all);
  }
  for (const SearchPortLanes& sp : ports) {
    PortMargins& port = p.ports.emplace_back();
    port.name = sp.name;
    for (unsigned laneNumber : sp.lanes) {
      if (laneNumber >= kLaneCount)
        throw std::invalid_argument("margin picture: lane " + Int(laneNumber) + " of port " + sp.name +
                                    " is not one of the 16 lanes");
      const hw::link::LaneGrade& g = grade.lanes[laneNumber];
      if (g.truth.candidateMargins.size() != candidates.size())
        throw std::invalid_argument("margin picture: lane " + Int(laneNumber) + " has " +
                                    Int(long(g.truth.candidateMargins.size())) + " true margins for " +
                                    Int(long(candidates.size())) + " candidates");
      LaneMargins& lane = port.lanes.emplace_back();
      lane.lane = laneNumber;
      lane.chosenPreset = g.chosenPreset;
      lane.chosenTrueSteps = g.chosenMargin;
      lane.chosenRight = g.right;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        CandidateMargin& c = lane.candidates.emplace_back();
        c.preset = candidates[i];
        c.trueSteps = g.truth.candidateMargins[i];
        for (const MeasuredCandidate& m : sources.measured) {
          if (m.preset != c.preset) continue;
          if (m.failed)
            c.measured = {MeasuredMargin::Kind::Failed, 0.0};
          else if (m.centisteps[laneNumber] != -1)
            c.measured = {MeasuredMargin::Kind::Measured, m.centisteps[laneNumber] / 100.0};
          break;
        }
      }
      if (sources.parameters)
        for (unsigned k = 0; k < hw::link::kLaneParameterCount; ++k)
          lane.calibrated[k] = sources.parameters->Written(laneNumber, hw::link::kFirstLaneParameter + k);
      ++p.lanes;
      p.lanesRight += g.right ? 1 : 0;
    }
  }
  return p;
}

}  // namespace sim::report
