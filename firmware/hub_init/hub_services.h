// The services the hub module publishes at its entry: the HubInitPpi table and the default DMI
// traffic-class map that DmiTcVcMapPpi starts from.
#pragma once
#include "firmware/include/dmi_tc_vc_map_ppi.h"
#include "firmware/include/hub_init_ppi.h"

namespace hub_init {

// Traffic classes 0, 3, 4, 5 and 6 on channel 0, class 1 on channel 1, class 2 on channel 2 and
// class 7 on channel 3; all four channels enabled, channel 3 with ID 7.
inline constexpr DmiTcVcMapPpi kDefaultDmiTcVcMap = {
    {0, 1, 2, 0, 0, 0, 0, 3},
    {{1, 0}, {1, 1}, {1, 2}, {1, 7}},
};

extern const HubInitPpi kHubInitPpi;

[[nodiscard]] EFI_STATUS InitUsb(PeiServicesPtr services);
[[nodiscard]] EFI_STATUS ProgramDmiChannels(PeiServicesPtr services);
void RaiseDmiLinkSpeed(PeiServicesPtr services);
[[nodiscard]] EFI_STATUS AccessStrapData(PeiServicesPtr services, UINT32 operation, UINT16* data);

}  // namespace hub_init
