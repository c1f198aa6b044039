#include "sim/hw/devices/hub_dmi.h"

namespace sim::hw {

using namespace dmi;

HubDmiPort::HubDmiPort(Machine& m, std::uint32_t linkCapability, std::uint16_t linkStatus)
    : RegisterBlockDevice("hub-dmi", kPortSize) {
  static const char* kControlNames[4] = {"V0CTL", "V1CTL", "V2CTL", "V3CTL"};
  static const char* kStatusNames[4] = {"V0STS", "V1STS", "V2STS", "V3STS"};
  for (unsigned c = 0; c < 4; ++c) {
    Regs().Define({kChannelControl[c], 4, 0, 0, 0, kControlNames[c]});
    Regs().Define({kChannelStatus[c], 2, 0, 0xFFFF, 0, kStatusNames[c]});
  }
  Regs().Define({kLinkCapability, 4, linkCapability, 0xFFFFFFFF, 0, "LCAP"});
  Regs().Define({kLinkStatus, 2, linkStatus, 0xFFFF, 0, "LSTS"});
  Regs().Define({kLinkControl2, 2, 0, 0, 0, "LCTL2"});
  for (unsigned c = 0; c < 4; ++c) {
    negotiation_[c] = std::make_unique<TimedEvent>(m.Clock());
    // Only the transition from disabled to enabled starts a negotiation.
    Regs().OnWrite(kChannelControl[c], [this, c](const RegisterWrite& w) {
      if (!w.Rose(kChannelEnable)) return;
      Regs().SetBits(kChannelStatus[c], 2, kNegotiationPending);
      if (never_[c]) return;
      negotiation_[c]->In(negotiationNs_, [this, c] { Regs().ClearBits(kChannelStatus[c], 2, kNegotiationPending); });
    });
  }
}

HubDmiPort& AddHubDmi(Machine& m, const HubDmiSettings& s) {
  auto& port = m.Own<HubDmiPort>(m, s.linkCapability, s.linkStatus);
  port.SetNegotiationNs(s.negotiationNs);
  for (unsigned c : s.neverNegotiates) port.SetNeverNegotiates(c);
  auto& control = m.Own<HubDmiLinkControl>();
  m.AttachAt(m.Mem(), decoder::kRcba, control, kLinkControlOffset, 4, kPriorityRegisterWindow);
  m.AttachAt(m.Mem(), decoder::kRcba, port, kPortOffset, kPortSize, kPriorityRegisterWindow);
  return port;
}

}  // namespace sim::hw
