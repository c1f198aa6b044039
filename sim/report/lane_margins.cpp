/*
 * Judges how well a boot set the graphics-port lanes by comparing what each lane transmits with
 * the answer the simulated channel knows. ReadLaneMargins finds the lane model in the machine,
 * builds a row for each lane of each port and takes the search time from the access trace;
 * LaneMarginsJson and LaneMarginPicture turn that result into report data and a picture. The
 * result points at the model instead of copying it, so the machine must outlive it.
 */
#include "sim/report/lane_margins.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "sim/hw/devices/error_counters.h"
#include "sim/hw/devices/graphics_port.h"
#include "sim/hw/link/preset_coefficients.h"
#include "sim/hw/printable.h"

namespace sim::report {
namespace {

using hw::link::kLaneCount;

// Finds the model by its type and returns the first match. The pointer is borrowed from the
// machine, and null makes ReadLaneMargins return nothing.
const hw::GraphicsLanes* FindLanes(const hw::Machine& m) {
  for (const auto& d : m.Devices())
    if (const auto* lanes = dynamic_cast<const hw::GraphicsLanes*>(d.get())) return lanes;
  return nullptr;
}

// The preset (0 to 9) these coefficients are, at the full swing they add up to (the firmware
// computes main as what is left of the full swing it read, which need not be the lane's own).
std::optional<unsigned> PresetOf(hw::link::TransmitterCoefficients c) {
  // Pre 4, main 30 and post 6 add up to 40, so the presets are worked out at a full swing of 40
  // for the comparison. A sum of 0 or above the largest coefficient yields no preset.
  const unsigned fullSwing = unsigned(c.pre) + c.main + c.post;
  if (fullSwing == 0 || fullSwing > hw::link::kMaxCoefficient) return std::nullopt;
  // The match must be exact; should two presets come out the same at this swing, the lower number
  // wins.
  for (unsigned p = 0; p <= 9; ++p)
    if (hw::link::PresetCoefficients(p, fullSwing) == c) return p;
  return std::nullopt;
}

// Upstream-port transmitter preset of a lane in its port's Lane Equalization Control register
// (+ 0xDA0 + 4 × (lane / 2), lanes counted from the port's first): bits 11:8 even, 27:24 odd.
std::optional<unsigned> EqualizationPreset(const hw::Machine& m, unsigned port, unsigned laneInPort) {
  const hw::PciFunction* fn = m.Pci().Root(hw::graphicsport::kDevice, port);
  if (!fn) return std::nullopt;
  // Lane 5 of a port lies in the dword at 0xDA0 + 4 × 2 = 0xDA8 and, being odd, in its upper half,
  // so its preset is shifted down by 24.
  const std::uint32_t v = fn->Config().Get(0xDA0 + 4 * (laneInPort / 2), 4);
  return (v >> (laneInPort % 2 ? 24 : 8)) & 0xF;
}

// Configuration addresses carry the bus from bit 20, the device from bit 15 and the function from
// bit 12, so device 7, function 0 on bus 0 starts at 0x38000. A windowBase of 0 means the window
// has not been placed yet, and then no memory access counts.
bool IsCounterAccess(const hw::TraceRecord& r, std::uint64_t windowBase) {
  using namespace hw::errorcounters;
  if (r.space == hw::Space::Cfg) return (r.address >> 20 & 0xFF) == 0 && (r.address >> 15 & 0x1F) == kDevice && (r.address >> 12 & 7) == kFunction;
  return r.space == hw::Space::Mem && windowBase != 0 && r.address >= windowBase && r.address < windowBase + kWindowSize;
}

// The function bits are not tested, so accesses to every function of the device count.
bool IsGraphicsPortAccess(const hw::TraceRecord& r) {
  return r.space == hw::Space::Cfg && (r.address >> 20 & 0xFF) == 0 && (r.address >> 15 & 0x1F) == hw::graphicsport::kDevice;
}

// Takes the start from the first matching record and the end from the last, so the trace must be
// in time order. The predicate is called once per record, front to back, which ErrorCounterSpan
// relies on to carry the window base along.
std::optional<TraceSpan> SpanOf(const std::vector<hw::TraceRecord>& trace, const std::function<bool(const hw::TraceRecord&)>& counts) {
  std::optional<TraceSpan> span;
  for (const hw::TraceRecord& r : trace) {
    if (!counts(r)) continue;
    if (!span) span = TraceSpan{r.timeNs, r.timeNs};
    // The larger of the two times keeps the end from falling before the record's own start.
    span->lastNs = std::max(r.lastTimeNs, r.timeNs);
  }
  return span;
}

}  // namespace

std::optional<TraceSpan> ErrorCounterSpan(const std::vector<hw::TraceRecord>& trace) {
  // Window accesses count where the firmware last placed the window (the BAR is written before
  // the window is used, and the stop step takes the base away again). One pass: this runs at the
  // end of every boot.
  std::uint64_t base = 0;
  return SpanOf(trace, [&base](const hw::TraceRecord& r) {
    // Tested against the base as it stood before this record; a base written here applies from the
    // next record on.
    if (!IsCounterAccess(r, base)) return false;
    // Only a full 4-byte write with address bits set moves the base: 0xFED10001 places it at
    // 0xFED10000, while a write of 0 leaves the old one in force.
    if (r.space == hw::Space::Cfg && r.dir == hw::Dir::Write && r.width == 4 && (r.address & 0xFFF) == hw::pcicfg::kBar0 &&
        (r.value & ~0xFFFull) != 0)
      base = r.value & ~0xFFFull;
    return true;
  });
}

std::optional<TraceSpan> GraphicsPortSpan(const std::vector<hw::TraceRecord>& trace) {
  return SpanOf(trace, IsGraphicsPortAccess);
}

std::optional<double> GraphicsLaneMargins::SearchMs() const {
  if (!searchStartNs || !searchEndNs) return std::nullopt;
  return double(*searchEndNs - *searchStartNs) / 1.0e6;
}

std::optional<GraphicsLaneMargins> ReadLaneMargins(const hw::Machine& m) {
  const hw::GraphicsLanes* model = FindLanes(m);
  if (!model) return std::nullopt;
  GraphicsLaneMargins out;
  out.model = model;
  const hw::link::LaneChannel& channel = model->Channel();
  // Worked out once for the whole channel and indexed by lane number, not by position within a
  // port.
  const auto truth = hw::link::KnownAnswer(channel);
  for (unsigned port = 0; port < hw::graphicslanes::kPorts; ++port) {
    const std::vector<hw::link::LaneUnderCount> lanes = model->PortLanes(port);
    if (lanes.empty()) continue;
    SearchPortLanes& sp = out.ports.emplace_back();
    sp.name = "0:1." + std::to_string(port);
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      const hw::link::LaneUnderCount& l = lanes[i];
      sp.lanes.push_back(l.lane);
      GraphicsLaneRow& row = out.lanes.emplace_back();
      row.lane = l.lane;
      row.port = port;
      row.truth = truth[l.lane];
      row.transmitted = l.forced;
      row.programmedPreset = PresetOf(l.forced);
      // The register counts lanes from the port's first, so the position i is passed here, while
      // the channel and the parameters take the lane number.
      row.equalizationPreset = EqualizationPreset(m, port, unsigned(i));
      // Taken from the transmitted coefficients, so the lane has a margin even when they match no
      // preset.
      row.programmedMargin = channel.Margin(l.lane, l.forced);
      // The same rule as the grade of a search: within one step of the best candidate.
      row.right = row.programmedMargin >= row.truth.bestMargin - 1.0;
      out.right += row.right ? 1 : 0;
      for (unsigned k = 0; k < hw::link::kLaneParameterCount; ++k)
        row.calibrated[k] = model->Parameters().Written(l.lane, hw::link::kFirstLaneParameter + k);
    }
  }
  if (const auto span = ErrorCounterSpan(m.Tracer().Records())) {
    out.searchStartNs = span->firstNs;
    out.searchEndNs = span->lastNs;
  }
  return out;
}

nlohmann::ordered_json LaneMarginsJson(const GraphicsLaneMargins& margins) {
  using nlohmann::ordered_json;
  ordered_json out = ordered_json::object();
  out["summary"] = "lanes chosen right " + std::to_string(margins.right) + " of " + std::to_string(margins.lanes.size());
  out["lanes_right"] = margins.right;
  out["lanes"] = margins.lanes.size();
  // The value is a number of milliseconds with up to three decimals, or a text when no search ran;
  // readers of the JSON must accept both.
  if (const auto ms = margins.SearchMs())
    out["search_virtual_ms"] = std::round(*ms * 1000.0) / 1000.0;
  else
    out["search_virtual_ms"] = "not run: the error counters were never used";
  out["search_span"] = "first to last access of the error-counter function 0:7.0";
  // The reference points into out, and ordered_json keeps its members in a vector. Adding a key to
  // out during the loop could move them, so the remaining keys are added after it.
  auto& rows = out["per_lane"] = ordered_json::array();
  for (const GraphicsLaneRow& r : margins.lanes) {
    ordered_json lane = ordered_json::object();
    lane["lane"] = r.lane;
    lane["port"] = "0:1." + std::to_string(r.port);
    ordered_json truth = ordered_json::object();
    for (std::size_t i = 0; i < hw::link::kSearchCandidates.size(); ++i)
      truth[std::to_string(hw::link::kSearchCandidates[i])] = std::round(r.truth.candidateMargins[i] * 100.0) / 100.0;
    lane["true_margin_steps"] = truth;
    lane["best_preset"] = r.truth.bestPreset;
    lane["programmed_preset"] = r.programmedPreset ? ordered_json(*r.programmedPreset) : ordered_json("none");
    lane["transmitted"] = "pre " + std::to_string(r.transmitted.pre) + " main " + std::to_string(r.transmitted.main) +
                          " post " + std::to_string(r.transmitted.post);
    if (r.equalizationPreset) lane["equalization_control_preset"] = *r.equalizationPreset;
    lane["programmed_margin_steps"] = std::round(r.programmedMargin * 100.0) / 100.0;
    lane["right"] = r.right;
    ordered_json cal = ordered_json::object();
    // A value above 0xFF is printed as two bytes, any other as one; a parameter without a recorded
    // write says so.
    for (unsigned k = 0; k < hw::link::kLaneParameterCount; ++k)
      cal[hw::Hex(hw::link::kFirstLaneParameter + k, 1)] = r.calibrated[k] ? ordered_json(hw::Hex(*r.calibrated[k], *r.calibrated[k] > 0xFF ? 2 : 1)) : ordered_json("not written");
    lane["calibrated"] = cal;
    rows.push_back(std::move(lane));
  }
  // Each of these counts appears only when it is not zero.
  if (margins.model) {
    if (unsigned n = margins.model->UnknownOffsetCodes())
      out["offset_codes_not_in_table"] = n;
    if (unsigned n = margins.model->RefusedParameterCommands())
      out["parameter_reads_without_one_lane"] = n;
    ordered_json drops = ordered_json::object();
    for (unsigned p = 0; p < hw::graphicslanes::kPorts; ++p)
      if (unsigned n = margins.model->OffsetDrops(p)) drops["0:1." + std::to_string(p)] = n;
    if (!drops.empty()) out["links_dropped_by_offsets"] = drops;
  }
  return out;
}

// Needs margins.model to be set, as ReadLaneMargins leaves it; LaneMarginsJson, in contrast,
// accepts a null model.
MarginPicture LaneMarginPicture(const GraphicsLaneMargins& margins, const std::string& board, unsigned boot) {
  std::array<unsigned, kLaneCount> chosen{};
  // The grading takes an entry for each lane, so lanes without a row keep 7. For the others the
  // programmed preset comes first, then the one in the equalization register, then 7.
  chosen.fill(7);
  for (const GraphicsLaneRow& r : margins.lanes) chosen[r.lane] = r.programmedPreset.value_or(r.equalizationPreset.value_or(7));
  hw::link::SearchGrade grade = hw::link::GradeSearch(margins.model->Channel(), chosen);
  // A lane whose coefficients are no preset's is judged by what it really transmits.
  for (const GraphicsLaneRow& r : margins.lanes) {
    // Otherwise a lane that fell back to another preset would be graded on coefficients it does
    // not send, and the picture would disagree with the rows.
    grade.lanes[r.lane].chosenMargin = r.programmedMargin;
    grade.lanes[r.lane].right = r.right;
  }
  MarginPictureSources sources;
  sources.board = board;
  sources.boot = boot;
  sources.searchVirtualMs = margins.SearchMs();
  sources.ports = margins.ports;
  sources.parameters = &margins.model->Parameters();
  return MarginPictureFromGrade(grade, sources);
}

}  // namespace sim::report
