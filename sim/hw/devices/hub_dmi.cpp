#include "sim/hw/devices/hub_dmi.h"

namespace sim::hw {

using namespace dmi;

HubDmiPort::HubDmiPort(Machine& m, std::uint32_t linkCapability, std::uint16_t linkStatus)
    : RegisterBlockDevice("hub-dmi", kPortSize), m_(m) {
  static const char* kControlNames[4] = {"V0CTL", "V1CTL", "V2CTL", "V3CTL"};
  static const char* kStatusNames[4] = {"V0STS", "V1STS", "V2STS", "V3STS"};
  for (unsigned c = 0; c < 4; ++c) {
    Regs().Define({kChannelControl[c], 4, 0, 0, 0, kControlNames[c]});
    Regs().Define({kChannelStatus[c], 2, 0, 0xFFFF, 0, kStatusNames[c]});
  }
  Regs().Define({kLinkCapability, 4, linkCapability, 0xFFFFFFFF, 0, "LCAP"});
  Regs().Define({kLinkStatus, 2, linkStatus, 0xFFFF, 0, "LSTS"});
  Regs().Define({kLinkControl2, 2, 0, 0, 0, "LCTL2"});
}

void HubDmiPort::PlatformReset(bool cold) {
  RegisterBlockDevice::PlatformReset(cold);
  ++generation_;
}

void HubDmiPort::OnWrite(std::uint32_t offset, unsigned width, std::uint32_t, std::uint32_t before) {
  for (unsigned c = 0; c < 4; ++c) {
    const std::uint32_t reg = kChannelControl[c];
    if (reg + 4 <= offset || reg >= offset + width) continue;
    // Only the transition from disabled to enabled starts a negotiation.
    const std::uint32_t enableByte = reg + 3;
    if (enableByte < offset || enableByte >= offset + width) continue;  // bit 31 not written
    const bool wasEnabled = ((before >> (8 * (enableByte - offset))) & 0x80) != 0;
    const bool enabled = (Regs().Get(reg, 4) & kChannelEnable) != 0;
    if (!enabled || wasEnabled) continue;
    Regs().SetBits(kChannelStatus[c], 2, kNegotiationPending);
    if (never_[c]) continue;
    const std::uint64_t generation = generation_;
    m_.Clock().ScheduleIn(negotiationNs_, [this, c, generation] {
      if (generation == generation_) Regs().ClearBits(kChannelStatus[c], 2, kNegotiationPending);
    });
  }
}

HubDmiPort& AddHubDmi(Machine& m, const LpcBridge& lpc, const board::BoardNode& node) {
  auto& port = m.Own<HubDmiPort>(m, node.Num<std::uint32_t>("link_capability", 0x00000002),
                                 node.Num<std::uint16_t>("link_status", 0x0001));
  port.SetNegotiationNs(node.Number("negotiation_us", 2, 3'600'000'000ull) * 1000);
  for (const auto& c : node.Items("never_negotiates")) port.SetNeverNegotiates(unsigned(c.AsNumber(3)));
  auto& control = m.Own<HubDmiLinkControl>();
  m.Mem().Add(&control, [&lpc] {
    const Range rcba = lpc.RcbaRange();
    return Range{rcba.base + kLinkControlOffset, 4, rcba.enabled};
  });
  m.Mem().Add(&port, [&lpc] {
    const Range rcba = lpc.RcbaRange();
    return Range{rcba.base + kPortOffset, kPortSize, rcba.enabled};
  });
  return port;
}

}  // namespace sim::hw
