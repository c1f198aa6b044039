// The agent's auxiliary register block whose base the policy gives as PlatformData.AuxBar1Base
// (programmed at MchBar + 0x5420): the one register the error-counter routing sets there.
#pragma once
#include "firmware/platform/registers/register.h"

namespace regs::aux_block {

inline constexpr Reg32 kErrorRouteA04{0xA04};

}  // namespace regs::aux_block
