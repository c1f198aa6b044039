#include "sim/hw/devices/graphics_lanes.h"

#include <stdexcept>

namespace sim::hw {

using namespace graphicslanes;
namespace mr = link::marginreg;

GraphicsLanes::GraphicsLanes(const link::LaneModelSettings& settings) : channel_(settings), parameters_(settings) {}

void GraphicsLanes::Attach(RegisterFile& port0, GraphicsLanesWiring wiring) {
  regs_ = &port0;
  wiring_ = std::move(wiring);
  auto offsets = [this](const RegisterWrite&) { OffsetRegistersWritten(); };
  for (unsigned lane = 0; lane < link::kLaneCount; ++lane) port0.OnWrite(mr::Lane(lane), offsets);
  for (unsigned b = 0; b < kBundles; ++b) {
    port0.OnWrite(mr::BundleA(b), offsets);
    port0.OnWrite(mr::BundleB(b), offsets);
    port0.OnWrite(ParameterPort(b), [this, b](const RegisterWrite& w) { ParameterCommand(b, w); });
  }
}

link::MarginOffsetCode GraphicsLanes::CodeOf(unsigned lane) const {
  const unsigned b = lane / 2;
  return link::MarginOffsetCodeFrom(regs_->Get(mr::BundleA(b), 4), regs_->Get(mr::BundleB(b), 4));
}

bool GraphicsLanes::OffsetEnabled(unsigned lane) const { return (regs_->Get(mr::Lane(lane), 4) & mr::kLaneEnable) != 0; }

unsigned GraphicsLanes::OffsetStep(unsigned lane) const {
  if (!regs_ || lane >= link::kLaneCount || !OffsetEnabled(lane)) return 0;
  return link::MarginOffsetStepOf(CodeOf(lane)).value_or(0);
}

void GraphicsLanes::OffsetRegistersWritten() {
  bool changed = false;
  for (unsigned lane = 0; lane < link::kLaneCount; ++lane) {
    const bool enabled = OffsetEnabled(lane);
    const std::optional<unsigned> step = enabled ? link::MarginOffsetStepOf(CodeOf(lane)) : std::optional<unsigned>(0);
    const unsigned now = step.value_or(0);
    // Counted once as the lane enters it: the firmware clears a lane's enable before it changes
    // the shared bundle registers, so a combination in between is never seen enabled.
    if (!step && decoded_[lane] != kUnknown) ++unknownOffsetCodes_;
    changed |= now != (decoded_[lane] == kUnknown ? 0u : decoded_[lane]);
    decoded_[lane] = step ? now : kUnknown;
  }
  if (!changed) return;
  for (auto& listener : listeners_) listener();
  for (unsigned port = 0; port < kPorts; ++port) {
    // Only a link that runs settled at 8 GT/s can be lost; one already retraining or running
    // slower has nothing more to lose (the firmware clears and sets enables around every change,
    // so the same offset is seen coming and going while the link retrains).
    const link::PcieLinkStatus* status = wiring_.linkStatus ? wiring_.linkStatus(port) : nullptr;
    const bool running = status && status->LinkUp() && status->speed == link::kSpeed8GT;
    if (running && PortDropsLink(port)) {
      ++drops_[port];
      if (wiring_.offsetDropsLink) wiring_.offsetDropsLink(port);
    }
  }
}

void GraphicsLanes::ParameterCommand(unsigned bundle, const RegisterWrite& w) {
  const std::uint32_t v = w.now;
  const unsigned parameter = (v & kParameterMask) >> kParameterShift;
  const bool even = v & kSelectEven, odd = v & kSelectOdd;
  if ((v & kOperationMask) == kOperationWrite) {
    const auto data = std::uint16_t((v & kDataMask) >> kDataShift);
    if (even) parameters_.Write(2 * bundle, parameter, data);
    if (odd) parameters_.Write(2 * bundle + 1, parameter, data);
    return;
  }
  if ((v & kOperationMask) != kOperationRead || !(v & kReadStrobe)) return;  // plain storage
  std::uint16_t data = 0;
  if (even != odd)
    data = parameters_.Read(2 * bundle + (odd ? 1 : 0), parameter);
  else
    ++refusedParameterCommands_;
  // The answer replaces the data field; the command bits stay as written.
  regs_->Set(ParameterPort(bundle), 4, (v & ~kDataMask) | (std::uint32_t(data) << kDataShift & kDataMask));
}

std::vector<link::LaneUnderCount> GraphicsLanes::PortLanes(unsigned port) const {
  std::vector<link::LaneUnderCount> lanes;
  if (!wiring_.portLanes || !wiring_.transmitted) return lanes;
  const PortLaneSpan span = wiring_.portLanes(port);
  for (unsigned i = 0; i < span.count && span.first + i < link::kLaneCount; ++i) {
    const unsigned lane = span.first + i;
    lanes.push_back({lane, wiring_.transmitted(lane), OffsetStep(lane)});
  }
  return lanes;
}

std::vector<link::LaneUnderCount> GraphicsLanes::CountedLanes(unsigned port) const {
  const link::PcieLinkStatus* status = wiring_.linkStatus ? wiring_.linkStatus(port) : nullptr;
  // The lane model describes the 8 GT/s eye; at lower speeds and without a link nothing counts.
  if (!status || !status->dataLinkActive || status->speed != link::kSpeed8GT) return {};
  std::vector<link::LaneUnderCount> lanes = PortLanes(port);
  // A link narrower than the port uses its first lanes only.
  if (status->width < lanes.size()) lanes.resize(status->width);
  return lanes;
}

bool GraphicsLanes::PortDropsLink(unsigned port) const { return errors_.AnyOffsetDropsLink(PortLanes(port)); }

bool GraphicsLanes::Gen3Blocked(unsigned port) const {
  const std::vector<link::LaneUnderCount> lanes = PortLanes(port);
  std::vector<link::LaneUnderCount> forced;
  for (const link::LaneUnderCount& l : lanes)
    if (!wiring_.forced || wiring_.forced(l.lane)) forced.push_back(l);
  return errors_.AnyBlocksGen3(forced) || errors_.AnyOffsetDropsLink(lanes);
}

void GraphicsLanes::PlatformReset(ResetKind) {
  parameters_.Reset();
  decoded_.fill(0);
  drops_.fill(0);
  unknownOffsetCodes_ = refusedParameterCommands_ = 0;
}

}  // namespace sim::hw
