// The preset search judged against the lane model: per lane of the graphics port, the model's true
// margin at each candidate preset, the preset the firmware left the device transmitting with and
// whether it is the truly best within one margin step, and the receiver parameters the
// calibration fixed. Read from the machine after a boot, without side effects; the readable and
// JSON reports and the margin picture are all made from it.
#pragma once
#include <array>
#include <ostream>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/hw/devices/graphics_lanes.h"
#include "sim/hw/link/known_answer.h"
#include "sim/hw/machine.h"
#include "sim/report/margin_picture.h"

namespace sim::report {

struct GraphicsLaneRow {
  unsigned lane = 0, port = 0;
  hw::link::LaneTruth truth;                   // margins at the candidates 7, 3, 5, in steps
  hw::link::TransmitterCoefficients transmitted;
  // The preset whose coefficients those are, at the full swing they add up to (the firmware may
  // have read another lane's full swing than this one's); the true margin below says what it cost.
  std::optional<unsigned> programmedPreset;
  std::optional<unsigned> equalizationPreset;  // the port's Lane Equalization Control device preset
  double programmedMargin = 0.0;               // true margin at what is transmitted
  bool right = false;                          // within one step of the truly best candidate
  std::array<std::optional<std::uint16_t>, hw::link::kLaneParameterCount> calibrated{};
};

struct GraphicsLaneMargins {
  std::vector<GraphicsLaneRow> lanes;    // the lanes of every port in the current layout
  std::vector<SearchPortLanes> ports;  // for the picture
  unsigned right = 0;
  // The search's span: the first to the last access of the error-counter function 0:7.0 (its
  // configuration space and its window) in the boot's trace. None: the counters were not used.
  std::optional<std::uint64_t> searchStartNs, searchEndNs;
  std::optional<double> SearchMs() const;
  const hw::GraphicsLanes* model = nullptr;
};

// A stretch of a boot's trace: the first access's time to the last one's (a collapsed poll's last).
struct TraceSpan {
  std::uint64_t firstNs = 0, lastNs = 0;
  double Ms() const { return double(lastNs - firstNs) / 1.0e6; }
};
// The accesses of the error-counter function 0:7.0 (its configuration space and its window
// wherever the firmware placed it): the margin measurement of a search.
std::optional<TraceSpan> ErrorCounterSpan(const std::vector<hw::TraceRecord>& trace);
// The configuration accesses of the graphics-port root ports 0:1.x: the port step, searches and
// fixed waits included.
std::optional<TraceSpan> GraphicsPortSpan(const std::vector<hw::TraceRecord>& trace);

// Nothing when the machine has no lane model (a board without graphics-port root ports).
std::optional<GraphicsLaneMargins> ReadLaneMargins(const hw::Machine& m);

nlohmann::ordered_json LaneMarginsJson(const GraphicsLaneMargins& margins);
MarginPicture LaneMarginPicture(const GraphicsLaneMargins& margins, const std::string& board, unsigned boot);

}  // namespace sim::report

namespace sim::report {
// The readable form of LaneMarginsJson: a summary line and one row per lane.
void WriteLaneMarginsText(std::ostream& out, const nlohmann::ordered_json& lanes);
}  // namespace sim::report
