// Reporting a wait whose bound ran out, through the PEI services.
#pragma once
#include <cstdint>

#include "firmware/include/pi_pei.h"
#include "firmware/include/wait_status_codes.h"

namespace fwlib {

// Reports wait_codes::kWaitExpiredType with the wait's value. Routines that are not handed the
// services pointer pass null and the table is found through the IDT. A report that cannot be made
// changes nothing about the boot, so its status is dropped here, visibly.
void ReportWaitExpired(PeiServicesPtr services, EFI_STATUS_CODE_VALUE wait, std::uint32_t instance = 0);

}  // namespace fwlib
