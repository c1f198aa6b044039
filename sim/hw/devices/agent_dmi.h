// The agent end of the DMI link in the DmiBar block: the extra-channel count (+ 0x04), the four
// virtual-channel control (+ 0x14, 0x20, 0x2C, 0x38) and status (+ 0x1A, 0x26, 0x32, 0x3E)
// registers, link capability (+ 0x84), control (+ 0x88, Retrain Link), status (+ 0x8A: training,
// then the current speed both ends agree on) and control 2 (+ 0x98, target speed). The device
// owns the DmiLink; the hub end's device (hub_dmi.h) reaches the same link. What else the block
// holds is the plain DmiBar storage underneath.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/link/dmi_link.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace agent_dmi {
inline constexpr std::uint32_t kSize = 0x100;
inline constexpr std::uint32_t kExtraChannels = 0x04;
inline constexpr std::uint32_t kChannelControl[4] = {0x14, 0x20, 0x2C, 0x38};
inline constexpr std::uint32_t kChannelStatus[4] = {0x1A, 0x26, 0x32, 0x3E};
inline constexpr std::uint32_t kLinkCapability = 0x84, kLinkControl = 0x88, kLinkStatus = 0x8A, kLinkControl2 = 0x98;
inline constexpr std::uint32_t kChannelEnable = 0x80000000;
inline constexpr std::uint16_t kNegotiationPending = 0x0002;
inline constexpr std::uint32_t kChannel0Reset = 0x80000001;  // the default channel: enabled, class 0
}  // namespace agent_dmi

struct AgentDmiSettings {
  link::DmiLinkSettings link;
  unsigned agentMaxSpeed = 1;  // reset value of + 0x84 bits 3:0 (the firmware raises it)
  bool gen1OnlyFuse = false;   // 0:0.0 + 0xE4 bit 22: the agent end never trains above 2.5 GT/s
};

class AgentDmiPort : public RegisterBlockDevice {
 public:
  AgentDmiPort(Machine& m, const AgentDmiSettings& settings);
  link::DmiLink& Dmi() { return dmi_; }
  const link::DmiLink& Dmi() const { return dmi_; }
  void PlatformReset(ResetKind kind) override;

 private:
  void FeedNearEnd();
  AgentDmiSettings settings_;
  link::DmiLink dmi_;
};

// Attached on the "DmiBar" decoder over the plain block.
AgentDmiPort& AddAgentDmi(Machine& m, const AgentDmiSettings& settings);

}  // namespace sim::hw
