// HubInitPpi: the hub services that other modules call at their own time. A table of four
// function pointers in constant data of the hub module; callers reach Rcba through the services
// themselves, so the services work before the hub policy has been applied.
#pragma once
#include <cstddef>

#include "firmware/include/pi_pei.h"

// Operation codes of AccessStrapData.
inline constexpr UINT32 kStrapDataGet = 0;   // *Data = strap word when valid, else 0
inline constexpr UINT32 kStrapDataSet = 1;   // write the word, mark it valid, lock
inline constexpr UINT32 kStrapDataLock = 2;  // lock only

using HUB_INIT_USB = EFI_STATUS (*)(PeiServicesPtr PeiServices);
using HUB_PROGRAM_DMI_CHANNELS = EFI_STATUS (*)(PeiServicesPtr PeiServices);
using HUB_RAISE_DMI_LINK_SPEED = void (*)(PeiServicesPtr PeiServices);
using HUB_ACCESS_STRAP_DATA = EFI_STATUS (*)(PeiServicesPtr PeiServices, UINT32 Operation, UINT16* Data);

struct HubInitPpi {
  HUB_INIT_USB InitUsb;                          // slot 0
  HUB_PROGRAM_DMI_CHANNELS ProgramDmiChannels;   // slot 1
  HUB_RAISE_DMI_LINK_SPEED RaiseDmiLinkSpeed;    // slot 2
  HUB_ACCESS_STRAP_DATA AccessStrapData;         // slot 3
};
static_assert(sizeof(HubInitPpi) == 16);
static_assert(offsetof(HubInitPpi, InitUsb) == 0);
static_assert(offsetof(HubInitPpi, ProgramDmiChannels) == 4);
static_assert(offsetof(HubInitPpi, RaiseDmiLinkSpeed) == 8);
static_assert(offsetof(HubInitPpi, AccessStrapData) == 12);
