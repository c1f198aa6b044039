// The system agent's EpBar block (base at 0:0.0 + 0x40). The agent module programs its base only;
// registers inside it are declared here when a module first touches one.
#pragma once
#include "firmware/platform/registers/register.h"

namespace regs::ep_bar {

inline constexpr std::uint32_t kBlockSize = 0x1000;

}  // namespace regs::ep_bar
