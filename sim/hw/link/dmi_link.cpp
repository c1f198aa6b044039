/*
 * Keeps each end's enable and ID per channel and derives from them one negotiated flag that both
 * ends share. SetChannel stores one end's setting and hands the channel to Evaluate, which starts,
 * leaves alone or cancels its timed event. Apart from channel 0 at reset, the flag is set by that
 * event, so Pending clears as clock time passes.
 */
#include "sim/hw/link/dmi_link.h"

#include <algorithm>

#include "sim/hw/link/pcie_link_negotiation.h"

namespace sim::hw::link {
namespace {
constexpr unsigned kIdMask = 0x7;
}

DmiLink::DmiLink(VirtualClock& clock, const DmiLinkSettings& settings)
    : settings_(settings), link_(clock, settings.link, PcieLinkNearEnd{kSpeed5GT, kDmiLanes, kSpeed5GT, 0xF, false}) {
  for (auto& e : negotiation_) e = std::make_unique<TimedEvent>(clock);
  ResetChannels();
}

void DmiLink::ResetChannels() {
  agent_ = {};
  hub_ = {};
  negotiated_ = {};
  agent_[0].enabled = hub_[0].enabled = true;
  negotiated_[0] = true;
}

void DmiLink::Reset() {
  // A completion left running would mark a channel negotiated after its ends were cleared.
  for (auto& e : negotiation_) e->Cancel();
  ResetChannels();
  link_.Reset();
}

void DmiLink::SetChannel(DmiEnd end, unsigned channel, bool enabled, unsigned id) {
  channel &= 3;
  ChannelEnd& e = end == DmiEnd::Agent ? agent_[channel] : hub_[channel];
  e.enabled = enabled;
  e.id = id & kIdMask;
  Evaluate(channel);
}

void DmiLink::Evaluate(unsigned c) {
  const bool agree = agent_[c].enabled && hub_[c].enabled && agent_[c].id == hub_[c].id;
  if (!agree) {
    negotiation_[c]->Cancel();
    negotiated_[c] = false;
    return;
  }
  // Writing the same settings again neither restarts a running negotiation nor repeats a finished
  // one. Changing one end's ID passes through the disagreement branch first, so it starts over.
  if (negotiated_[c] || negotiation_[c]->Pending() || settings_.neverNegotiates[c]) return;
  negotiation_[c]->In(settings_.negotiationNs, [this, c] { negotiated_[c] = true; });
}

bool DmiLink::Pending(DmiEnd end, unsigned channel) const {
  channel &= 3;
  return Side(end)[channel].enabled && !negotiated_[channel];
}

void DmiLink::SetHubSpeeds(unsigned capability, unsigned target) {
  link_.SetPartnerMaxSpeed(std::min(SpeedFromRegister(capability & 0xF), SpeedFromRegister(target & 0xF)));
}

}  // namespace sim::hw::link
