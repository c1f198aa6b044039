// Statuses: every helper that returns one is [[nodiscard]], so a status is either examined or
// dropped in plain sight. Where the design has a caller go on whatever happened (a failed step
// never stops the steps after it; many install and notify results are not examined and the
// modules rely on the dispatch order), the call is wrapped in IgnoreStatus with the reason.
#pragma once
#include "firmware/include/pi_base.h"

namespace fwlib {

constexpr void IgnoreStatus(EFI_STATUS) {}

}  // namespace fwlib
