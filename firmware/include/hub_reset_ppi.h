// HubResetPpi: a reset service produced outside the system. The hub module's LAN step calls its
// first slot with a reset type when a change of the LAN controller's enable only takes effect
// through a platform reset; the call is expected not to return.
#pragma once
#include <cstddef>

#include "firmware/include/pi_base.h"

// Reset types the LAN step asks for.
inline constexpr UINT32 kHubResetLanWarm = 3;    // chosen when Rcba + 0x3428 bit 1 is set
inline constexpr UINT32 kHubResetLanCold = 4;    // no embedded controller (also: a reset is pending)
inline constexpr UINT32 kHubResetLanGlobal = 5;  // with an embedded controller

struct HubResetPpi;
using HUB_RESET = EFI_STATUS (*)(const HubResetPpi* This, UINT32 ResetType);

struct HubResetPpi {
  HUB_RESET Reset;  // slot 0
};
static_assert(sizeof(HubResetPpi) == 4);
static_assert(offsetof(HubResetPpi, Reset) == 0);
