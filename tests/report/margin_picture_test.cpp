/*
 * Draws lane margins as SVG, parses the result back with a strict XML reader and checks the
 * elements by class, attribute and text. ThreeLanes supplies hand-set margins whose geometry can
 * be worked out on paper; NoisyExample runs the lane model, derives noisy measurements and a
 * choice per lane, grades the choices and goes through MarginPictureFromGrade. The drawing must
 * depend on its input alone, because the last test compares it byte for byte with the picture
 * saved in the docs.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "sim/hw/link/splitmix64.h"
#include "sim/report/margin_picture.h"
#include "tests/lane_model/lane_boards.h"
#include "tests/report/xml_reader.h"

using namespace sim::report;
using namespace sim::hw::link;
using MK = MeasuredMargin::Kind;

namespace {

// ---- Fixtures ----

LaneMargins MakeLane(unsigned number, std::vector<double> margins, unsigned chosen, bool right) {
  LaneMargins lane;
  lane.lane = number;
  // Margins pair with the search candidates by position, in the order 7, 3, 5: {12, 9, 10} is 12
  // steps at preset 7, 9 at 3 and 10 at 5. The measured value lies a quarter step below the true
  // one, so a test can tell which of the two was drawn.
  for (std::size_t i = 0; i < margins.size(); ++i)
    lane.candidates.push_back({kSearchCandidates[i % 3], margins[i], {MK::Measured, margins[i] - 0.25}});
  lane.chosenPreset = chosen;
  lane.chosenRight = right;
  return lane;
}

// One port: a lane choosing right, a lane choosing wrong, a lane below zero at preset 7.
MarginPicture ThreeLanes() {
  MarginPicture p;
  p.board = "bench board";
  p.boot = 2;
  // The right flags are given, not computed, and have to agree with the margins: lane 1 chooses
  // preset 5 with 4 steps although preset 3 has 11, so it is wrong.
  p.ports.push_back({"0:1.0", {MakeLane(0, {12, 9, 10}, 7, true), MakeLane(1, {6, 11, 4}, 5, false),
                               MakeLane(2, {-3.5, 8, 2}, 3, true)}});
  // The totals are fields of their own; a change to the lanes above has to be repeated here.
  p.lanes = 3;
  p.lanesRight = 2;
  p.searchVirtualMs = 41.5;
  return p;
}

// The default-like port with ripple, measured as a firmware measurement would see it (the true
// margin off by up to 1.2 steps, keyed per lane and preset), each lane choosing the candidate
// with the widest measured margin (the earlier on equal margins), split as an x8 and two x4 ports,
// calibrated at each parameter's first sample.
struct NoisyExample {
  // Must stay ahead of channel and parameters: members are initialised in the order they are
  // declared, and both are built from the settings.
  LaneModelSettings settings = Settings();
  LaneChannel channel{settings};
  LaneParameterBank parameters{settings};
  MarginPictureSources sources;
  SearchGrade grade;

  // Receivers that dither between close values, so the calibration has something to fix.
  static LaneModelSettings Settings() {
    LaneModelSettings s = lanetest::DefaultLike(true);
    for (unsigned lane = 0; lane < kLaneCount; ++lane)
      for (unsigned k = 0; k < kLaneParameterCount; ++k) {
        // Spreads the first value over 20 to 42 by lane and parameter. Lane 1 with k = 2 gives (7
        // + 22) % 23 = 6, so 26, and its receiver dithers between 26, 27 and 29.
        const std::uint8_t v = std::uint8_t(0x14 + (lane * 7 + k * 11) % 23);
        s.lanes[lane].parameters[k].values = {v, std::uint8_t(v + 1), std::uint8_t(v + 3)};
      }
    return s;
  }

  NoisyExample() {
    std::array<unsigned, kLaneCount> chosen{};
    std::array<std::int32_t, kLaneCount> best{};
    // Below the zero at which measurements are clamped, so even a lane that measures 0 takes its
    // first candidate as a real choice.
    best.fill(-1);
    chosen.fill(7);
    for (unsigned preset : kSearchCandidates) {
      MeasuredCandidate& m = sources.measured.emplace_back();
      m.preset = preset;
      for (unsigned lane = 0; lane < kLaneCount; ++lane) {
        // The draw is keyed by seed, lane and preset instead of taken from a running stream, so
        // the loop order does not affect it. A unit draw of 0.75 becomes an error of 0.6 steps.
        const double error = (UnitInterval(KeyedDraw(settings.seed, {0x4D, lane, preset})) - 0.5) * 2.4;
        // Hundredths of a step: a true margin of 10.2 with an error of 0.6 is stored as 1080.
        // Clamping at zero keeps negative values free to mean "not measured".
        m.centisteps[lane] = std::max(0, int(std::lround((channel.PresetMargin(lane, preset) + error) * 100)));
        // Strictly greater, so a later candidate with the same margin does not displace an earlier
        // one.
        if (m.centisteps[lane] > best[lane]) {
          best[lane] = m.centisteps[lane];
          chosen[lane] = preset;
        }
      }
    }
    // Done after the choice loop, so lane 9's choice was still made from all three measurements.
    sources.measured[2].centisteps[9] = -1;  // a lane the last candidate did not measure
    for (unsigned lane = 0; lane < kLaneCount; ++lane)
      for (unsigned k = 0; k < kLaneParameterCount; ++k)
        parameters.Write(lane, kFirstLaneParameter + k, parameters.Sample(lane, kFirstLaneParameter + k, 0));
    // The grade gets the channel and the choices but not the noisy measurements, so a choice
    // misled by the noise can be graded wrong.
    grade = GradeSearch(channel, chosen);
    sources.board = "default (noise on)";
    sources.boot = 1;
    sources.searchVirtualMs = 187.25;
    sources.ports = {{"0:1.0", {0, 1, 2, 3, 4, 5, 6, 7}}, {"0:1.1", {8, 9, 10, 11}}, {"0:1.2", {12, 13, 14, 15}}};
    // Points into this object. A copy of the example would still refer to the bank of the one it
    // was copied from, and a copy of sources is usable only while its example lives.
    sources.parameters = &parameters;
  }
  MarginPicture Picture() const { return MarginPictureFromGrade(grade, sources); }
};

std::vector<const xmltest::Element*> ByName(const xmltest::Element& root, const std::string& name) {
  // The result holds pointers, so the parsed root has to outlive it; the tests keep it in a local
  // variable.
  std::vector<const xmltest::Element*> out;
  root.Collect([&](const xmltest::Element& e) { return e.name == name; }, out);
  return out;
}

// SVG's y grows downwards, so positive margins lie at smaller y than this line. A missing line is
// reported as a failure and gives 0, because ASSERT cannot be used in a function that returns a
// value.
double ZeroY(const xmltest::Element& svg) {
  const auto zero = svg.ByClass("zero");
  EXPECT_EQ(zero.size(), 1u);
  return zero.empty() ? 0 : zero[0]->Num("y1");
}

// ---- The test's own XML reader must reject what an XML parser rejects ----

TEST(MarginPictureXmlReader, RejectsDocumentsThatAreNotWellFormed) {
  // Later tests take a successful Parse as proof that the picture is well formed, which holds only
  // if the reader refuses faults like these: wrong nesting, bare ampersands, two roots, control
  // bytes, broken UTF-8, repeated attributes and unknown entities among them.
  const char* bad[] = {
      "<a><b></a></b>",        "<a>&</a>",          "<a x=\"<\"/>",   "<a/><b/>",  "<a>\x01</a>",
      "<a>\xff</a>",           "<a x='1' x='2'/>",  "<a>&foo;</a>",   "<a x=1/>",  "<a>",
      "<a><!-- a -- b --></a>", "<a>&#0;</a>",      "text<a/>",       "<a>]]></a>", "<a x=\"1\"y=\"2\"/>",
  };
  for (const char* doc : bad) EXPECT_THROW(xmltest::Parse(doc), xmltest::XmlError) << doc;
  // The counterpart: a declaration, single quotes, entities and a comment are accepted. Entities
  // arrive decoded, and the child element and the comment leave no trace in the text.
  const xmltest::Element e = xmltest::Parse("<?xml version=\"1.0\"?>\n<a k='&lt;&amp;'><b/>x &gt; y<!-- c --></a>\n");
  EXPECT_EQ(e.attrs.at("k"), "<&");
  EXPECT_EQ(e.text, "x > y");
  EXPECT_EQ(e.children.size(), 1u);
}

// ---- The document ----

TEST(MarginPicture, IsOneSelfContainedSvgDocument) {
  const NoisyExample ex;
  const std::string svg = MarginPictureSvg(ex.Picture());
  const xmltest::Element root = xmltest::Parse(svg);
  EXPECT_EQ(root.name, "svg");
  // Without the namespace a browser opening the file by itself would show a plain XML tree and no
  // picture.
  EXPECT_EQ(root.attrs.at("xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_EQ(root.attrs.at("version"), "1.1");
  EXPECT_GT(root.Num("width"), 0);
  EXPECT_GT(root.Num("height"), 0);
  // Nothing that runs, loads or links: no script, no foreign object, no reference of any kind
  // (the namespace name is the only URL), no style sheet that could import one.
  for (const char* element : {"script", "foreignObject", "image", "use", "a", "style", "link"})
    EXPECT_TRUE(ByName(root, element).empty()) << element;
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_EQ(svg.find("url("), std::string::npos);
  // The inner find hits the namespace name; searching on from one character later must find no
  // second URL.
  EXPECT_EQ(svg.find("http", svg.find("http") + 1), std::string::npos);
  for (const char* handler : {"onload", "onclick", "onmouseover"}) EXPECT_EQ(svg.find(handler), std::string::npos);
  EXPECT_EQ(svg.back(), '\n');
}

TEST(MarginPicture, BoardNameIsEscapedWhateverItHolds) {
  MarginPicture p = ThreeLanes();
  // Mixes markup characters with bytes XML 1.0 or UTF-8 forbids: control characters, a lone 0xFF,
  // 0xC3 followed by no continuation byte, and ED A0 80, an encoded surrogate. E2 82 AC is the
  // valid euro sign, which has to survive among them.
  p.board = std::string("<&\"'> ]]> \x01\x1b\x7f tab\there \xff\xc3(") + "\xe2\x82\xac" + "\xed\xa0\x80";
  p.ports[0].name = "</g><script>x</script>";
  const std::string svg = MarginPictureSvg(p);
  const xmltest::Element root = xmltest::Parse(svg);  // throws on any escaping fault
  const auto titles = root.ByClass("title");
  ASSERT_EQ(titles.size(), 1u);
  const std::string shown = titles[0]->AllText();
  EXPECT_NE(shown.find("<&\"'> ]]>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\xe2\x82\xac"), std::string::npos) << "valid UTF-8 is kept";
  EXPECT_NE(shown.find("\xef\xbf\xbd"), std::string::npos) << "what XML cannot carry becomes U+FFFD";
  EXPECT_EQ(shown.find('\x01'), std::string::npos);
  // The port's name holds a complete script element; it must come back as text, as the port-name
  // check below shows, and not as an element.
  EXPECT_TRUE(ByName(root, "script").empty());
  const auto ports = root.ByClass("port-name");
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0]->AllText(), "port </g><script>x</script>");
  // A name that would run off the picture is cut, still valid.
  p.board = std::string(5000, '&');
  // Escaped in full, 5000 ampersands would take 25000 bytes, so the size limit proves the cut, and
  // parsing proves that it does not split an entity.
  EXPECT_NO_THROW(xmltest::Parse(MarginPictureSvg(p)));
  EXPECT_LT(MarginPictureSvg(p).size(), 12000u);
}

TEST(MarginPicture, SameInputGivesTheSameBytesInAnyLocale) {
  const NoisyExample ex;
  const std::string first = MarginPictureSvg(ex.Picture());
  // A second example built from nothing, so the draws, the choices and the grade have to repeat as
  // well, not just the drawing.
  EXPECT_EQ(first, MarginPictureSvg(NoisyExample().Picture()));
  // A locale with a decimal comma must not reach the numbers.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  bool switched = false;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
    if (std::setlocale(LC_ALL, name)) {
      switched = true;
      break;
    }
  const std::string other = MarginPictureSvg(ex.Picture());
  // The locale belongs to the whole process, so it is put back before anything is compared. The
  // name was copied into a string because a later setlocale call may overwrite the buffer the
  // first one returned.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(first, other);
  if (!switched) GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked the C locale only";
}

// ---- What it draws ----

TEST(MarginPicture, EveryLaneMarksItsChoiceAndFlagsAWrongOne) {
  const MarginPicture p = ThreeLanes();
  const xmltest::Element root = xmltest::Parse(MarginPictureSvg(p));
  const auto lanes = root.ByClass("lane");
  ASSERT_EQ(lanes.size(), 3u);
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    SCOPED_TRACE(i);
    const LaneMargins& in = p.ports[0].lanes[i];
    const auto bars = lanes[i]->ByClass("bar");
    ASSERT_EQ(bars.size(), 3u);
    const auto chosen = lanes[i]->ByClass("chosen");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0]->name, "rect");
    // The outlined bar is the chosen preset's, in the candidates' order.
    std::size_t at = 0;
    while (in.candidates[at].preset != in.chosenPreset) ++at;
    // Compares pointers: the outlined rectangle has to be the bar itself, not a second one laid
    // over it. For lane 1, which chose preset 5, that is the bar at index 2.
    EXPECT_EQ(chosen[0], bars[at]);
    EXPECT_TRUE(chosen[0]->attrs.count("stroke"));
    EXPECT_EQ(lanes[i]->ByClass("chosen-mark").size(), 1u);
    const auto label = lanes[i]->ByClass("chosen-preset");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0]->text, "P" + std::to_string(in.chosenPreset));
    EXPECT_EQ(lanes[i]->ByClass("lane-number").at(0)->text, std::to_string(in.lane));
    // Wrong lanes, and only they, are tinted, outlined in red and labelled.
    const bool wrong = !in.chosenRight;
    EXPECT_EQ(lanes[i]->HasClass("wrong"), wrong);
    EXPECT_EQ(lanes[i]->ByClass("wrong-lane").size(), wrong ? 1u : 0u);
    EXPECT_EQ(chosen[0]->HasClass("wrong"), wrong);
    EXPECT_EQ(lanes[i]->ByClass("wrong-label").size(), wrong ? 1u : 0u);
    // A right choice is outlined in exactly #000; for a wrong one the test asks only for some
    // other colour.
    EXPECT_EQ(chosen[0]->attrs.at("stroke") != "#000", wrong);
  }
  // The colour is the preset's, the same on every lane; the three candidates' differ.
  std::map<std::string, std::set<std::string>> fills;
  for (const xmltest::Element* bar : root.ByClass("bar")) {
    const std::string tip = bar->children.at(0).text;
    // The bar's first child carries its description. Eight characters from "preset" on give a key
    // such as "preset 7", which is enough because the candidates have one digit.
    fills[tip.substr(tip.find("preset"), 8)].insert(bar->attrs.at("fill"));
  }
  ASSERT_EQ(fills.size(), 3u);
  std::set<std::string> distinct;
  for (const auto& [preset, colours] : fills) {
    EXPECT_EQ(colours.size(), 1u) << preset;
    distinct.insert(*colours.begin());
  }
  EXPECT_EQ(distinct.size(), 3u);
  EXPECT_NE(root.AllText().find("Lanes chosen right: 2 of 3; search time 41.500 ms (virtual)"), std::string::npos);
}

TEST(MarginPicture, BarsStandOnTheZeroLineInProportionNegativeOnesHangBelow) {
  const MarginPicture p = ThreeLanes();
  const xmltest::Element root = xmltest::Parse(MarginPictureSvg(p));
  const double y0 = ZeroY(root);
  const auto bars = root.ByClass("bar");
  ASSERT_EQ(bars.size(), 9u);
  double pixelsPerStep = 0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    // Bars come in document order, three to a lane: index 6 is lane 2 at preset 7, the margin of
    // -3.5 that hangs below the line.
    const double v = p.ports[0].lanes[i / 3].candidates[i % 3].trueSteps;
    const double y = bars[i]->Num("y"), h = bars[i]->Num("height");
    SCOPED_TRACE(v);
    if (v < 0) {
      EXPECT_NEAR(y, y0, 0.1);  // starts at zero, extends down
    } else {
      EXPECT_NEAR(y + h, y0, 0.1);  // ends at zero, extends up
    }
    // The scale comes from the first bar, whose 12 steps are the largest margin here, so rounding
    // in its printed height distorts the scale least. The other bars then have to fit it: 6 steps
    // must be half as high.
    if (pixelsPerStep == 0) pixelsPerStep = h / std::abs(v);
    EXPECT_NEAR(h, std::abs(v) * pixelsPerStep, 0.25);
  }
  // The measured marker sits at its value on the same scale (marker centre 5 px below its top).
  const auto marks = root.ByClass("measured");
  ASSERT_EQ(marks.size(), 9u);
  const std::string d = marks[5]->attrs.at("d");  // lane 1, preset 5: measured 3.75
  // The number after the path's first space is the y of its starting point.
  const double top = std::stod(d.substr(d.find(' ') + 1));
  EXPECT_NEAR(top + 5, y0 - 3.75 * pixelsPerStep, 0.2);
}

TEST(MarginPicture, MeasurementsThatFailedOrDidNotRunAreTold) {
  MarginPicture p = ThreeLanes();
  p.ports[0].lanes[0].candidates[1].measured = {MK::Failed, 0.0};
  p.ports[0].lanes[0].candidates[2].measured = {MK::NotMeasured, 0.0};
  const xmltest::Element root = xmltest::Parse(MarginPictureSvg(p));
  const auto lane0 = root.ByClass("lane").at(0);
  // Both changed candidates hold 0.0 steps, so the kind has to decide what is drawn, or they would
  // look like measured zeros. Only preset 7 keeps its measured marker, and the true bars stay in
  // place.
  EXPECT_EQ(lane0->ByClass("measured").size(), 1u);
  EXPECT_EQ(lane0->ByClass("failed").size(), 1u);
  const auto bars = lane0->ByClass("bar");
  EXPECT_NE(bars[1]->AllText().find("measurement failed"), std::string::npos);
  EXPECT_NE(bars[2]->AllText().find("not measured"), std::string::npos);
}

TEST(MarginPicture, ChoiceOutsideTheCandidatesIsDrawnAtItsMargin) {
  MarginPicture p = ThreeLanes();
  LaneMargins& lane = p.ports[0].lanes[0];
  lane.chosenPreset = 4;
  // Preset 4 has no candidate entry to take a margin from, so the picture has to use this field.
  lane.chosenTrueSteps = 5.0;
  lane.chosenRight = false;
  const xmltest::Element root = xmltest::Parse(MarginPictureSvg(p));
  const auto first = root.ByClass("lane").at(0);
  EXPECT_TRUE(first->ByClass("chosen").empty());
  const auto line = first->ByClass("chosen-other");
  ASSERT_EQ(line.size(), 1u);
  const double y0 = ZeroY(root);
  const auto bar = first->ByClass("bar").at(0);  // 12 steps
  // The 12-step bar supplies the scale: the line for 5 steps must lie at 5/12 of that bar's height
  // above zero.
  EXPECT_NEAR(y0 - line[0]->Num("y1"), (y0 - bar->Num("y")) * 5.0 / 12.0, 0.2);
  EXPECT_EQ(first->ByClass("chosen-preset").at(0)->text, "P4");
}

TEST(MarginPicture, NothingToDrawStillGivesAPictureSayingSo) {
  // Two ways of being empty: no ports at all, and a port that has no lanes. Both lack a search
  // time, which must be reported as not recorded and not as zero.
  for (const MarginPicture& p : {MarginPicture{}, MarginPicture{"b", 1, {{"0:1.0", {}}}, 0, 0, std::nullopt}}) {
    const std::string svg = MarginPictureSvg(p);
    const xmltest::Element root = xmltest::Parse(svg);
    EXPECT_EQ(root.name, "svg");
    EXPECT_TRUE(root.ByClass("bar").empty());
    EXPECT_EQ(root.ByClass("empty").size(), 1u);
    EXPECT_NE(root.AllText().find("Nothing to draw"), std::string::npos);
    EXPECT_NE(root.AllText().find("0 of 0; search time not recorded"), std::string::npos);
  }
}

// Every coordinate is a finite number inside the picture, whatever the margins.
void ExpectInside(const std::string& svg) {
  const xmltest::Element root = xmltest::Parse(svg);
  const double w = root.Num("width"), h = root.Num("height");
  std::vector<const xmltest::Element*> all;
  root.Collect([](const xmltest::Element&) { return true; }, all);
  for (const xmltest::Element* e : all) {
    for (const char* a : {"x", "x1", "x2", "y", "y1", "y2"}) {
      if (!e->attrs.count(a)) continue;
      const double v = e->Num(a);
      // Leaves this helper only; the calling test goes on with its own checks.
      ASSERT_TRUE(std::isfinite(v));
      EXPECT_GE(v, -0.05) << e->name << " " << a;
      // Attributes starting with x are held to the width, the others to the height. The 0.05
      // allows for rounding in the printed coordinates.
      EXPECT_LE(v, (a[0] == 'x' ? w : h) + 0.05) << e->name << " " << a;
    }
    if (e->attrs.count("height")) {
      EXPECT_GE(e->Num("height"), 0.0);
    }
  }
  // Searching the raw text also covers numbers the loop above does not read, such as those in path
  // data.
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
}

TEST(MarginPicture, ScalesSensiblyForEqualZeroHugeAndNonNumberMargins) {
  struct Case {
    const char* what;
    std::vector<double> margins;
  };
  const Case cases[] = {
      {"all equal", {5, 5, 5}},
      {"all zero", {0, 0, 0}},
      {"all negative", {-2, -7, -30}},
      {"huge", {1e12, -3e15, 4}},
      {"not numbers", {std::nan(""), INFINITY, -INFINITY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The true and the measured steps both get the extreme value below, so bars and markers have
    // to cope with it alike.
    MarginPicture p = ThreeLanes();
    for (LaneMargins& lane : p.ports[0].lanes)
      for (std::size_t i = 0; i < 3; ++i) lane.candidates[i].trueSteps = lane.candidates[i].measured.steps = c.margins[i];
    const std::string svg = MarginPictureSvg(p);
    ExpectInside(svg);
    const xmltest::Element root = xmltest::Parse(svg);
    const auto ticks = root.ByClass("tick");
    EXPECT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), 12u);
    // Ticks are whole steps, evenly spaced, and zero is one of them.
    bool zero = false;
    for (const auto* t : ticks) {
      zero = zero || t->text == "0";
      EXPECT_LE(t->text.size(), 5u) << t->text;  // fits left of the axis ("-20M", not "-20000000")
    }
    EXPECT_TRUE(zero);
  }
  // A margin beyond what is drawn says so instead of showing the limit as its value.
  MarginPicture huge = ThreeLanes();
  huge.ports[0].lanes[0].candidates[0].trueSteps = 1e12;
  const xmltest::Element hugeRoot = xmltest::Parse(MarginPictureSvg(huge));
  EXPECT_NE(hugeRoot.ByClass("bar").at(0)->AllText().find("true more than"), std::string::npos);
  // Equal margins draw equal bars of a visible height.
  MarginPicture p = ThreeLanes();
  for (LaneMargins& lane : p.ports[0].lanes)
    for (CandidateMargin& c : lane.candidates) c.trueSteps = 5;
  const xmltest::Element equal = xmltest::Parse(MarginPictureSvg(p));
  const auto bars = equal.ByClass("bar");
  // Compared as strings, so the heights must agree to the last printed digit. A scale stretched
  // from the smallest to the largest margin would have no range here, while bars measured from
  // zero stay visible.
  for (const auto* b : bars) EXPECT_EQ(b->attrs.at("height"), bars[0]->attrs.at("height"));
  EXPECT_GT(bars[0]->Num("height"), 50);
}

// ---- From the lane model's grade ----

TEST(MarginPictureFromGrade, CarriesTruthChoiceMeasurementAndCalibration) {
  const NoisyExample ex;
  const MarginPicture p = ex.Picture();
  ASSERT_EQ(p.ports.size(), 3u);
  EXPECT_EQ(p.ports[1].name, "0:1.1");
  EXPECT_EQ(p.lanes, kLaneCount);
  EXPECT_EQ(p.lanesRight, ex.grade.lanesRight);
  // The second port starts at lane 8, so index 1 is lane 9, whose third measurement the example
  // took away.
  const LaneMargins& lane9 = p.ports[1].lanes[1];
  ASSERT_EQ(lane9.lane, 9u);
  ASSERT_EQ(lane9.candidates.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lane9.candidates[i].preset, kSearchCandidates[i]);
    // Compared exactly: the true margin must pass through unrounded, unlike the measured one,
    // which comes back from hundredths.
    EXPECT_EQ(lane9.candidates[i].trueSteps, ex.channel.PresetMargin(9, kSearchCandidates[i]));
  }
  EXPECT_EQ(lane9.candidates[0].measured.kind, MK::Measured);
  EXPECT_DOUBLE_EQ(lane9.candidates[0].measured.steps, ex.sources.measured[0].centisteps[9] / 100.0);
  EXPECT_EQ(lane9.candidates[2].measured.kind, MK::NotMeasured);  // stored as -1
  EXPECT_EQ(lane9.chosenPreset, ex.grade.lanes[9].chosenPreset);
  EXPECT_EQ(lane9.chosenRight, ex.grade.lanes[9].right);
  // Index 2 is parameter 0x33, so the array starts at 0x31.
  EXPECT_EQ(lane9.calibrated[2], ex.parameters.Written(9, 0x33));

  // A failed candidate is told apart from a measured zero; the calibration shows in the table.
  MarginPictureSources s = ex.sources;
  // The flag covers the candidate on all its lanes. The stored centisteps are still there but must
  // be ignored, hence 0.0 steps for lane 4 and one failed mark for each of the kLaneCount lanes.
  s.measured[1].failed = true;
  const MarginPicture f = MarginPictureFromGrade(ex.grade, s);
  EXPECT_EQ(f.ports[0].lanes[4].candidates[1].measured.kind, MK::Failed);
  EXPECT_EQ(f.ports[0].lanes[4].candidates[1].measured.steps, 0.0);
  const xmltest::Element root = xmltest::Parse(MarginPictureSvg(f));
  const auto table = root.ByClass("calibration");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_NE(table[0]->AllText().find("0x36"), std::string::npos);
  EXPECT_EQ(root.ByClass("failed").size(), kLaneCount);
}

TEST(MarginPictureFromGrade, DefaultsToOnePortAndRejectsWhatCannotBeALane) {
  const NoisyExample ex;
  // Left empty: no ports, no measurements and no parameter bank. All lanes then go into one port
  // in number order, their candidates count as not measured, and the calibration table is left
  // out.
  MarginPictureSources s;
  const MarginPicture p = MarginPictureFromGrade(ex.grade, s);
  ASSERT_EQ(p.ports.size(), 1u);
  EXPECT_EQ(p.ports[0].lanes.size(), kLaneCount);
  EXPECT_EQ(p.ports[0].lanes[15].lane, 15u);
  EXPECT_FALSE(p.ports[0].lanes[0].candidates[0].measured.kind != MK::NotMeasured);
  EXPECT_TRUE(xmltest::Parse(MarginPictureSvg(p)).ByClass("calibration").empty());

  // Lanes are numbered 0 to 15, so 16 is the first number that must be refused.
  s.ports = {{"0:1.0", {0, 16}}};
  EXPECT_THROW(MarginPictureFromGrade(ex.grade, s), std::invalid_argument);
  s.ports = {{"0:1.0", {0, 1}}};
  // The ports are valid by now, so the throw has to come from the list: the grade was made for
  // three candidates, and two presets cannot be paired with its margins.
  const std::array<unsigned, 2> two{7, 3};
  EXPECT_THROW(MarginPictureFromGrade(ex.grade, s, two), std::invalid_argument);
  // The summary counts the lanes drawn.
  const MarginPicture part = MarginPictureFromGrade(ex.grade, s);
  EXPECT_EQ(part.lanes, 2u);
  // The grade's own total covers all lanes, so a picture of two lanes has to count again from the
  // lanes it shows.
  EXPECT_EQ(part.lanesRight, unsigned(ex.grade.lanes[0].right) + unsigned(ex.grade.lanes[1].right));
}

// The example picture in docs/ is this test's: rebuild it after a change to the picture with
//   BRINGUP_WRITE_EXAMPLES=1 build/test/tests/test_report --gtest_filter='*Example*'
TEST(MarginPicture, ExampleInTheDocsIsCurrent) {
  const std::string path = BRINGUP_SOURCE_DIR "/docs/margins-example.svg";
  const std::string svg = MarginPictureSvg(NoisyExample().Picture());
  if (std::getenv("BRINGUP_WRITE_EXAMPLES")) {
    // The stream is a temporary, so the file is flushed and closed before it is opened again for
    // reading. Binary mode on both sides keeps line ends as they are for the byte comparison.
    std::ofstream(path, std::ios::binary) << svg;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str(), svg) << "docs/margins-example.svg is stale; see the comment above this test";
}

}  // namespace
