#include "sim/hw/link/pcie_link.h"

#include <stdexcept>

#include "sim/hw/link/pcie_link_negotiation.h"

namespace sim::hw::link {

const char* PcieLinkStateName(PcieLinkState state) {
  switch (state) {
    case PcieLinkState::Down: return "down";
    case PcieLinkState::Disabled: return "disabled";
    case PcieLinkState::Training: return "training";
    case PcieLinkState::Equalizing: return "equalizing";
    case PcieLinkState::Up: return "up";
  }
  return "?";
}

PcieLink::PcieLink(VirtualClock& clock, const PcieLinkSettings& settings, const PcieLinkNearEnd& nearEnd)
    : settings_((ValidatePcieLinkSettings(settings), settings)),
      near_(nearEnd),
      partnerMaxSpeed_(settings.partner.maxSpeed),
      partnerMaxWidth_(settings.partner.maxWidth),
      partnerPresent_(settings.partner.present),
      step_(clock) {
  status_.partnerPresent = partnerPresent_;
  notified_ = status_;
  Reevaluate();
}

void PcieLink::SetNearEnd(const PcieLinkNearEnd& nearEnd) {
  near_ = nearEnd;
  SetPoweredLanes(nearEnd.poweredLanes);
}

void PcieLink::SetPoweredLanes(std::uint32_t lanes) {
  near_.poweredLanes = lanes;
  // Lanes in use went away under a running link: it falls back to training with what is left.
  if (status_.dataLinkActive && UsableLanes(lanes) < status_.width) StartTraining(Training::Fresh, false);
  Notify();
}

void PcieLink::SetLinkDisable(bool disabled) {
  disabled_ = disabled;
  Reevaluate();
}

void PcieLink::RequestRetrain(bool redoEqualization) {
  if (Held()) return;
  ++retrains_;
  StartTraining(Training::Retrain, redoEqualization);
  Notify();
}

void PcieLink::SetPartnerPresent(bool present) {
  partnerPresent_ = present;
  Reevaluate();
}

void PcieLink::SetPartnerInReset(bool inReset) {
  partnerInReset_ = inReset;
  Reevaluate();
}

void PcieLink::WirePartnerReset(Signal& line, bool activeHigh) {
  // A second line would leave two drivers of one input, each undoing the other.
  if (resetLine_) throw std::logic_error("PcieLink: the partner's reset is already wired to " + resetLine_->Name());
  resetLine_ = &line;
  line.Observe([self = std::weak_ptr<PcieLink*>(self_), activeHigh](bool level) {
    if (auto link = self.lock()) (*link)->SetPartnerInReset(level == activeHigh);
  });
  SetPartnerInReset(line.Level() == activeHigh);
}

void PcieLink::Reset() {
  step_.Cancel();
  disabled_ = false;
  retrains_ = 0;
  TakeDown(PcieLinkState::Down);
  held_ = true;  // whatever trained before the reset, the link now trains from the start
  Reevaluate();
}

void PcieLink::Reevaluate() {
  const bool held = Held();
  status_.partnerPresent = partnerPresent_;
  if (held)
    TakeDown(disabled_ ? PcieLinkState::Disabled : PcieLinkState::Down);
  else if (held_)
    StartTraining(Training::Fresh, false);
  held_ = held;
  Notify();
}

void PcieLink::TakeDown(PcieLinkState state) {
  step_.Cancel();
  // Leaving the link clears what its training found, equalization included: the next link
  // equalizes again.
  status_ = PcieLinkStatus{};
  status_.state = state;
  status_.partnerPresent = partnerPresent_;
}

void PcieLink::StartTraining(Training kind, bool redoEqualization) {
  const bool keepLink = kind == Training::Retrain && status_.dataLinkActive;
  if (!keepLink) {
    // A fresh training starts from nothing at 2.5 GT/s; a retrain of a running link keeps it
    // running at its speed and width until the retrain settles.
    TakeDown(PcieLinkState::Training);
  }
  status_.state = PcieLinkState::Training;
  if (settings_.faults.neverTrains) {
    step_.Cancel();
    return;
  }
  step_.In(settings_.trainingNs, [this, kind, redoEqualization] { TrainingDone(kind, redoEqualization); });
}

void PcieLink::TrainingDone(Training kind, bool redoEqualization) {
  const PcieLinkFaults& f = settings_.faults;
  const bool fails = (kind == Training::Fresh && f.trainsOnlyAfterRetrain) ||
                     (kind == Training::Retrain && f.dropsAfterRetrain);
  const unsigned width = NegotiatedWidth(near_.maxWidth, partnerMaxWidth_, UsableLanes(near_.poweredLanes));
  const unsigned speed = NegotiatedSpeed(
      {near_.targetSpeed, near_.maxSpeed, partnerMaxSpeed_, near_.gen3Allowed, f.speedCap});
  if (fails || width == 0 || (f.failsAboveSpeed != 0 && speed > f.failsAboveSpeed)) {
    TakeDown(PcieLinkState::Down);
    Notify();
    return;
  }
  status_.width = width;
  status_.dataLinkActive = true;
  if (speed == kSpeed8GT && (redoEqualization || !status_.equalizationComplete)) {
    // Still in recovery at the speed it trained at until equalization settles.
    status_.state = PcieLinkState::Equalizing;
    status_.equalizationComplete = false;
    status_.equalizationPhases = 0;
    step_.In(settings_.equalizationNs, [this] { EqualizationDone(); });
  } else {
    // Equalization Complete keeps its value: it records the last equalization of this link.
    status_.state = PcieLinkState::Up;
    status_.speed = speed;
  }
  Notify();
}

void PcieLink::EqualizationDone() {
  const bool fails = settings_.faults.equalizationNeverCompletes || (gen3Blocked_ && gen3Blocked_());
  status_.state = PcieLinkState::Up;
  if (fails) {
    // The link reached 8 GT/s but found no working coefficients; it falls back to 5 GT/s.
    status_.speed = kSpeed5GT;
    status_.equalizationComplete = false;
    status_.equalizationPhases = kEqualizationPhase1;
  } else {
    status_.speed = kSpeed8GT;
    status_.equalizationComplete = true;
    status_.equalizationPhases = kEqualizationPhase1 | kEqualizationPhase2 | kEqualizationPhase3;
  }
  Notify();
}

void PcieLink::Notify() {
  if (status_ == notified_) return;
  notified_ = status_;
  const PcieLinkStatus now = status_;
  // Observers added by an observer hear the next change, not this one.
  const std::size_t count = observers_.size();
  for (std::size_t i = 0; i < count; ++i) observers_[i](now);
}

}  // namespace sim::hw::link
