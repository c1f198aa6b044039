// The preset search drawn as a picture: per lane, one bar per candidate preset showing the lane
// model's true margin, the margin the firmware measured as a marker, the preset the search chose
// outlined and a wrong choice flagged. Engineers look at this instead of reading sixteen rows of
// numbers; a lane that lost a step or a lane that runs below zero shows at a glance.
//
// The picture is a self-contained SVG 1.1 document: no script, no external font or resource, every
// text escaped for XML (board names are user input), and the same input gives the same bytes on
// every host (numbers are formatted without the C locale).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/hw/link/known_answer.h"
#include "sim/hw/link/lane_parameters.h"

namespace sim::report {

// What the firmware measured for one candidate on one lane. The search stores −1 for a lane it
// did not measure and 0 for every lane of a candidate whose measurement failed; the picture keeps
// the two apart from a real zero.
struct MeasuredMargin {
  enum class Kind { NotMeasured, Measured, Failed };
  Kind kind = Kind::NotMeasured;
  double steps = 0.0;  // Measured: the result in margin steps; Failed: what the search counted (0)
};

struct CandidateMargin {
  unsigned preset = 7;
  double trueSteps = 0.0;  // the lane model's margin at this preset (may be negative)
  MeasuredMargin measured;
};

struct LaneMargins {
  unsigned lane = 0;                       // 0 to 15 over the port group
  std::vector<CandidateMargin> candidates;  // in the search's order (7, 3, 5)
  unsigned chosenPreset = 7;
  // True margin at the chosen preset; drawn as a line when the choice is not one of the candidates
  // (a lane the search never measured keeps preset 7, a port may fall back to the policy's preset).
  std::optional<double> chosenTrueSteps;
  bool chosenRight = false;  // within one margin step of the truly best candidate
  // Receiver parameters 0x31 to 0x36 as the calibration left them (none: not written).
  std::array<std::optional<std::uint16_t>, hw::link::kLaneParameterCount> calibrated{};
};

struct PortMargins {
  std::string name;  // for example "0:1.0"
  std::vector<LaneMargins> lanes;
};

struct MarginPicture {
  std::string board;  // shown in the title as given (escaped)
  unsigned boot = 1;
  std::vector<PortMargins> ports;  // at most 3 ports and 16 lanes in a search; more are drawn too
  unsigned lanesRight = 0;
  unsigned lanes = 0;
  std::optional<double> searchVirtualMs;  // none: the search did not run or was not timed
};

// The whole SVG document, ending with a newline.
std::string MarginPictureSvg(const MarginPicture& picture);

// ---- From the lane model's grade ----

// One port's lanes, as the search lists them.
struct SearchPortLanes {
  std::string name;
  std::vector<unsigned> lanes;
};

// One candidate's margins as the search keeps them: hundredths of a step per lane, −1 for a lane
// not measured; `failed` when the measurement returned an error (the search then counts 0).
struct MeasuredCandidate {
  unsigned preset = 7;
  std::array<std::int32_t, hw::link::kLaneCount> centisteps{};
  bool failed = false;
};

struct MarginPictureSources {
  std::string board;
  unsigned boot = 1;
  std::optional<double> searchVirtualMs;
  std::vector<SearchPortLanes> ports;         // empty: one port "0:1.0" of all 16 lanes
  std::vector<MeasuredCandidate> measured;    // matched to the candidates by preset; may be empty
  const hw::link::LaneParameterBank* parameters = nullptr;  // the calibrated values, if any
};

// The picture of a graded search. `candidates` are the presets the grade's margins belong to (in
// its order). The summary counts the drawn lanes. Throws std::invalid_argument when a lane number
// is 16 or more or the grade's margins do not match the candidates.
MarginPicture MarginPictureFromGrade(const hw::link::SearchGrade& grade, const MarginPictureSources& sources,
                                     std::span<const unsigned> candidates = hw::link::kSearchCandidates);

}  // namespace sim::report
