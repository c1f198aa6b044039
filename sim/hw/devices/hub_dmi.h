// The hub end of the DMI link in the root-complex block: the link control register at
// Rcba + 0x50, and the DMI port block at Rcba + 0x2000 .. + 0x21FF with the four virtual-channel
// resource registers (control at + 0x14/0x20/0x30/0x40, status at + 0x1A/0x26/0x36/0x46), the
// link capability (+ 0x1A4), link status (+ 0x1AA) and target link speed (+ 0x1B0). Enabling a
// channel (bit 31 of its control register going to 1) starts its negotiation: the status
// register's bit 1 reads 1 until the negotiation completes after a board-chosen delay, or forever
// for a channel the board names. Everything else in the block is plain storage.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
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
}  // namespace dmi

class HubDmiPort : public RegisterBlockDevice {
 public:
  HubDmiPort(Machine& m, std::uint32_t linkCapability, std::uint16_t linkStatus);

  void SetNegotiationNs(std::uint64_t ns) { negotiationNs_ = ns; }
  void SetNeverNegotiates(unsigned channel) { never_[channel & 3] = true; }

 private:
  std::uint64_t negotiationNs_ = 2'000;
  std::array<bool, 4> never_{};
  std::array<std::unique_ptr<TimedEvent>, 4> negotiation_;
};

// Rcba + 0x50: plain storage, its own device because it lies outside the DMI port block.
class HubDmiLinkControl : public RegisterBlockDevice {
 public:
  HubDmiLinkControl() : RegisterBlockDevice("hub-dmi-control", 4) { Regs().Define({0, 4, 0, 0, 0, "DMI_CTL"}); }
};

struct HubDmiSettings {
  std::uint32_t linkCapability = 0x00000002;
  std::uint16_t linkStatus = 0x0001;
  std::uint64_t negotiationNs = 2'000;
  std::vector<unsigned> neverNegotiates;  // channel numbers
};
// Board section "hub.dmi": negotiation_us, never_negotiates (channel numbers),
// link_capability, link_status.
HubDmiPort& AddHubDmi(Machine& m, const HubDmiSettings& settings);

}  // namespace sim::hw
