// The system agent's register blocks, placed by the host bridge's base registers: MchBar (32 KiB),
// DmiBar and EpBar (4 KiB each). Each block decodes where its enabled base says and stops
// decoding when the base moves or its enable bit clears. Registers with behaviour of their own
// (mailboxes, link registers) attach on the same decoders at a higher priority; what nobody
// models is plain storage here.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace decoder {
inline constexpr const char* kMchBar = "MchBar";
inline constexpr const char* kDmiBar = "DmiBar";
inline constexpr const char* kEpBar = "EpBar";
}  // namespace decoder

struct AgentBlocks {
  RegisterBlockDevice* mchBar;
  RegisterBlockDevice* dmiBar;
  RegisterBlockDevice* epBar;
};

// Declares the three decoders on the host bridge's base registers and a plain block on each.
AgentBlocks AddAgentBlocks(Machine& m, const HostBridge& hostBridge);

}  // namespace sim::hw
