// The two notifications of the agent module.
#pragma once
#include "firmware/include/pi_pei.h"

namespace agent_init {

// Permanent memory installed (registered on every boot): two groups of MchBar control bits, at
// the base the host bridge holds. Always EFI_SUCCESS.
[[nodiscard]] EFI_STATUS OnPermanentMemory(PeiServicesPtr services, const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor,
                                           void* ppi);
// End of PEI, registered only on S3 resume: clears the agent data block's HandOffByte. Always
// EFI_SUCCESS.
[[nodiscard]] EFI_STATUS OnEndOfPeiS3(PeiServicesPtr services, const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor, void* ppi);

}  // namespace agent_init
