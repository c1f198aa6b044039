// The hub end of the DMI link in the root-complex block: the link control register at
// Rcba + 0x50, and the DMI port block at Rcba + 0x2000 .. + 0x21FF with the four virtual-channel
// resource registers (control at + 0x14/0x20/0x30/0x40, status at + 0x1A/0x26/0x36/0x46), the
// link capability (+ 0x1A4, the hub's maximum speed from the board), link status (+ 0x1AA, the
// current speed of the link) and target link speed (+ 0x1B0, 2.5 GT/s from reset until the
// firmware raises it). Channels and speed are the DmiLink's (sim/hw/link/dmi_link.h), which
// the agent end shares: a channel negotiates once both ends enable it with the same ID.
// Everything else in the block is plain storage.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/link/dmi_link.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace dmi {
inline constexpr std::uint32_t kLinkControlOffset = 0x50;  // from Rcba
inline constexpr std::uint32_t kPortOffset = 0x2000, kPortSize = 0x200;
inline constexpr std::uint32_t kChannelControl[4] = {0x14, 0x20, 0x30, 0x40};
inline constexpr std::uint32_t kChannelStatus[4] = {0x1A, 0x26, 0x36, 0x46};
inline constexpr std::uint32_t kLinkCapability = 0x1A4, kLinkStatus = 0x1AA, kLinkControl2 = 0x1B0;
inline constexpr std::uint32_t kChannelEnable = 0x80000000;
inline constexpr std::uint16_t kNegotiationPending = 0x0002;
inline constexpr std::uint32_t kChannel0Reset = 0x80000001;  // the default channel: enabled, class 0
inline constexpr std::uint8_t kTargetSpeedReset = 0x01;
}  // namespace dmi

class HubDmiPort : public RegisterBlockDevice {
 public:
  HubDmiPort(link::DmiLink& dmi, std::uint32_t linkCapability);
  void PlatformReset(ResetKind kind) override;

 private:
  void FeedSpeeds();
  link::DmiLink& dmi_;
};

// Rcba + 0x50: plain storage, its own device because it lies outside the DMI port block.
class HubDmiLinkControl : public RegisterBlockDevice {
 public:
  HubDmiLinkControl() : RegisterBlockDevice("hub-dmi-control", 4) { Regs().Define({0, 4, 0, 0, 0, "DMI_CTL"}); }
};

// Board section "hub.dmi": link_capability (+ 0x21A4). The link's own knobs (training,
// negotiation, faults) are read by the DMI link's device kind.
HubDmiPort& AddHubDmi(Machine& m, link::DmiLink& dmi, std::uint32_t linkCapability);

}  // namespace sim::hw
