// The DMI link between the system agent and the hub: one PcieLink (the agent's end is the near
// end, the hub's end the partner) and the virtual channels both ends set up on it. Neither end's
// device refers to the other; each talks to this medium. A channel negotiates once both ends
// enable it with the same ID (the low three bits: a virtual-channel ID is three bits wide): its
// negotiation-pending bit then reads 1 at both ends for `negotiationNs` and clears at both at
// once. An end that enabled a channel the other end has not (or has with another ID) reads
// pending until the two agree. Channel 0 is enabled at both ends from reset and already
// negotiated, as the default channel of a trained link is.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "sim/hw/clock.h"
#include "sim/hw/link/pcie_link.h"

namespace sim::hw::link {

inline constexpr unsigned kDmiChannels = 4;
inline constexpr unsigned kDmiLanes = 4;

struct DmiLinkSettings {
  PcieLinkSettings link;                 // training time, faults (neverTrains), the hub's maximum speed
  std::uint64_t negotiationNs = 2'000;   // a channel's negotiation once both ends agree
  std::array<bool, kDmiChannels> neverNegotiates{};  // the channel stays pending at both ends
};

enum class DmiEnd : std::uint8_t { Agent, Hub };

class DmiLink {
 public:
  DmiLink(VirtualClock& clock, const DmiLinkSettings& settings);

  PcieLink& Link() { return link_; }
  const PcieLink& Link() const { return link_; }

  // An end's channel control as the firmware left it.
  void SetChannel(DmiEnd end, unsigned channel, bool enabled, unsigned id);
  bool Pending(DmiEnd end, unsigned channel) const;
  bool Enabled(DmiEnd end, unsigned channel) const { return Side(end)[channel & 3].enabled; }
  bool Negotiated(unsigned channel) const { return negotiated_[channel & 3]; }

  // The hub end's speed limit: its capability, and the target speed its firmware set (0 reads as
  // 2.5 GT/s). The link trains at most at the lower of the two.
  void SetHubSpeeds(unsigned capability, unsigned target);

  // After a platform reset (the clock has dropped every event): channels back to their reset
  // state, the link trains afresh.
  void Reset();

 private:
  struct ChannelEnd {
    bool enabled = false;
    unsigned id = 0;
  };
  using Ends = std::array<ChannelEnd, kDmiChannels>;
  const Ends& Side(DmiEnd end) const { return end == DmiEnd::Agent ? agent_ : hub_; }
  void Evaluate(unsigned channel);
  void ResetChannels();

  DmiLinkSettings settings_;
  PcieLink link_;
  Ends agent_, hub_;
  std::array<bool, kDmiChannels> negotiated_{};
  std::array<std::unique_ptr<TimedEvent>, kDmiChannels> negotiation_;
};

}  // namespace sim::hw::link
