// The two notifications of the hub module.
#pragma once
#include "firmware/include/pi_pei.h"

namespace hub_init {

// Runs when BoardEarly installs HubPolicyPpi: the whole hub programming.
[[nodiscard]] EFI_STATUS OnHubPolicy(PeiServicesPtr services, const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor, void* ppi);
// Runs at the end of PEI; acts only on S3 resume. Always returns 0.
[[nodiscard]] EFI_STATUS OnHubEndOfPei(PeiServicesPtr services, const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor, void* ppi);

}  // namespace hub_init
