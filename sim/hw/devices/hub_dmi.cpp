/*
 * Ties the DMI port's registers to the link object it shares with the agent end. Control writes
 * pass a channel's enable bit and ID to the link, and status reads ask it whether negotiation is
 * still pending. Both speed registers go to it together, at construction, after a reset and on a
 * target-speed write.
 */
#include "sim/hw/devices/hub_dmi.h"

#include "sim/hw/link/pcie_link_fields.h"

namespace sim::hw {

using namespace dmi;

HubDmiPort::HubDmiPort(link::DmiLink& d, std::uint32_t linkCapability) : RegisterBlockDevice("hub-dmi", kPortSize), dmi_(d) {
  static const char* kControlNames[4] = {"V0CTL", "V1CTL", "V2CTL", "V3CTL"};
  static const char* kStatusNames[4] = {"V0STS", "V1STS", "V2STS", "V3STS"};
  for (unsigned c = 0; c < 4; ++c) {
    Regs().Define({kChannelControl[c], 4, c == 0 ? kChannel0Reset : 0, 0, 0, kControlNames[c]});
    Regs().Define({kChannelStatus[c], 2, 0, 0xFFFF, 0, kStatusNames[c]});
    // The hub's channel ID field is four bits; the link compares the three a channel ID has.
    Regs().OnWrite(kChannelControl[c], [this, c](const RegisterWrite& w) {
      // A control value of 0x82000002 enables the channel with ID 2.
      dmi_.SetChannel(link::DmiEnd::Hub, c, (w.now & kChannelEnable) != 0, (w.now >> 24) & 0xF);
    });
    Regs().OnRead(kChannelStatus[c], [this, c](std::uint32_t stored) {
      // Bit 1 comes from the link at the time of the read, and the other bits come from storage.
      return (stored & ~std::uint32_t(kNegotiationPending)) | (dmi_.Pending(link::DmiEnd::Hub, c) ? kNegotiationPending : 0u);
    });
  }
  Regs().Define({kLinkCapability, 4, linkCapability, 0xFFFFFFFF, 0, "LCAP"});
  Regs().Define({kLinkStatus, 2, 0, 0xFFFF, 0, "LSTS"});
  Regs().Define({kLinkControl2, 2, kTargetSpeedReset, 0, 0, "LCTL2"});
  Regs().OnRead(kLinkStatus, [this](std::uint32_t) { return std::uint32_t(link::fields::LinkStatus(dmi_.Link().Status())); });
  Regs().OnWrite(kLinkControl2, [this](const RegisterWrite&) { FeedSpeeds(); });
  FeedSpeeds();
}

void HubDmiPort::FeedSpeeds() { dmi_.SetHubSpeeds(Regs().Get(kLinkCapability, 4), Regs().Get(kLinkControl2, 2)); }

void HubDmiPort::PlatformReset(ResetKind kind) {
  RegisterBlockDevice::PlatformReset(kind);
  // Must follow the base reset, or the link would be given the target speed from before it.
  FeedSpeeds();
}

HubDmiPort& AddHubDmi(Machine& m, link::DmiLink& d, std::uint32_t linkCapability) {
  auto& port = m.Own<HubDmiPort>(d, linkCapability);
  auto& control = m.Own<HubDmiLinkControl>();
  m.AttachAt(m.Mem(), decoder::kRcba, control, kLinkControlOffset, 4, kPriorityRegisterWindow);
  m.AttachAt(m.Mem(), decoder::kRcba, port, kPortOffset, kPortSize, kPriorityRegisterWindow);
  return port;
}

}  // namespace sim::hw
