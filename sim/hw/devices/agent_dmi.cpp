/*
 * Connects a window of registers to the link model at its agent end. Control writes pass channel
 * and speed settings on to the link, and status reads take their live bits from it at that moment.
 * Capability and control 2 share one path, FeedNearEnd, which the constructor and a platform reset
 * also use.
 */
#include "sim/hw/devices/agent_dmi.h"

#include <algorithm>

#include "sim/hw/devices/agent_blocks.h"
#include "sim/hw/link/pcie_link_fields.h"

namespace sim::hw {

using namespace agent_dmi;
namespace fields = link::fields;

AgentDmiPort::AgentDmiPort(Machine& m, const AgentDmiSettings& s)
    : RegisterBlockDevice("agent-dmi", kSize), settings_(s), dmi_(m.Clock(), s.link) {
  static const char* kControlNames[4] = {"VC0CTL", "VC1CTL", "VC2CTL", "VC3CTL"};
  static const char* kStatusNames[4] = {"VC0STS", "VC1STS", "VC2STS", "VC3STS"};
  Regs().Define({kExtraChannels, 1, 0, 0, 0, "PVCCAP1"});
  for (unsigned c = 0; c < 4; ++c) {
    Regs().Define({kChannelControl[c], 4, c == 0 ? kChannel0Reset : 0, 0, 0, kControlNames[c]});
    Regs().Define({kChannelStatus[c], 2, 0, 0xFFFF, 0, kStatusNames[c]});
    Regs().OnWrite(kChannelControl[c], [this, c](const RegisterWrite& w) {
      // Bits 26:24 are the channel's class: 0x82000002 enables it with class 2.
      dmi_.SetChannel(link::DmiEnd::Agent, c, (w.now & kChannelEnable) != 0, (w.now >> 24) & 0x7);
    });
    Regs().OnRead(kChannelStatus[c], [this, c](std::uint32_t stored) {
      // Only the pending bit comes from the link; the other bits keep their stored value.
      return (stored & ~std::uint32_t(kNegotiationPending)) | (dmi_.Pending(link::DmiEnd::Agent, c) ? kNegotiationPending : 0u);
    });
  }
  const std::uint32_t capability = (s.agentMaxSpeed & fields::kSpeedMask) | (link::kDmiLanes << fields::kWidthShift);
  // Just the speed bits accept writes, so the lane count stays as built.
  Regs().Define({kLinkCapability, 4, capability, ~fields::kSpeedMask, 0, "LCAP"});
  Regs().Define({kLinkControl, 2, 0, 0, 0, "LCTL"});
  Regs().Define({kLinkStatus, 2, 0, 0xFFFF, 0, "LSTS"});
  Regs().Define({kLinkControl2, 4, s.agentMaxSpeed & fields::kSpeedMask, 0, 0, "LCTL2"});
  Regs().OnWrite(kLinkCapability, [this](const RegisterWrite&) { FeedNearEnd(); });
  Regs().OnWrite(kLinkControl2, [this](const RegisterWrite&) { FeedNearEnd(); });
  Regs().OnWrite(kLinkControl, [this](const RegisterWrite& w) {
    // Retrain Link is a request: it reads 0 afterwards.
    if (w.now & fields::kRetrainLink) {
      Regs().ClearBits(kLinkControl, 2, fields::kRetrainLink);
      dmi_.Link().RequestRetrain();
    }
  });
  Regs().OnRead(kLinkStatus, [this](std::uint32_t) { return std::uint32_t(fields::LinkStatus(dmi_.Link().Status())); });
  FeedNearEnd();
}

void AgentDmiPort::FeedNearEnd() {
  unsigned maxSpeed = Regs().Get(kLinkCapability, 4) & fields::kSpeedMask;
  // The fuse caps what the link is given, while the register still reads back what software wrote.
  if (settings_.gen1OnlyFuse) maxSpeed = std::min(maxSpeed, link::kSpeed2_5GT);
  dmi_.Link().SetMaxSpeed(maxSpeed);
  dmi_.Link().SetTargetSpeed(Regs().Get(kLinkControl2, 4) & fields::kSpeedMask);
}

void AgentDmiPort::PlatformReset(ResetKind kind) {
  // Registers go back first because FeedNearEnd reads them; in the other order the link would get
  // the speeds from before the reset.
  RegisterBlockDevice::PlatformReset(kind);
  FeedNearEnd();
  dmi_.Reset();
}

AgentDmiPort& AddAgentDmi(Machine& m, const AgentDmiSettings& s) {
  auto& port = m.Own<AgentDmiPort>(m, s);
  // Wins over the plain block for the first 0x100 bytes only.
  m.AttachAt(m.Mem(), decoder::kDmiBar, port, 0, kSize, kPriorityRegisterWindow);
  return port;
}

}  // namespace sim::hw
