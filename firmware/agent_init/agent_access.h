// How the agent module reaches the hardware.
//
// Configuration space goes through the memory-mapped window whose base the host bridge holds
// (0:0.0 + 0x60, bits 31:26). That register itself is read through the window assumed at its
// fixed place, 0xF8000000, afresh on every access, so the module keeps no copy of the base
// (agent_config_bus.h).
// The register blocks (MchBar, DmiBar) are reached at the bases the policy gives, the GPIO levels
// through the I/O ports at the hub's GpioBase.
#pragma once
#include <cstdint>

#include "firmware/agent_init/agent_config_bus.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/register_access.h"
#include "firmware/platform/status.h"

namespace agent_init {

using AgentCfg = reg::Verbs<AgentWindowBus>;
using reg::Io;
using reg::Mem;

}  // namespace agent_init
