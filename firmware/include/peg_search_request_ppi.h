// PegSearchRequestPpi: produced outside this system. The graphics port's preset search asks it,
// only when a saved block from an earlier boot is valid, whether the platform wants the presets
// measured again anyway. Only the call and the meaning of the byte it returns bind; the first
// member and whatever decides the answer belong to the producer.
#pragma once
#include <cstddef>

#include "firmware/include/pi_pei.h"

struct PegSearchRequestPpi;
// Called with the services pointer, 0 and the address of a byte; a nonzero byte on return asks
// for a new search. The status is not examined: the byte alone carries the answer.
using PEG_SEARCH_REQUEST = EFI_STATUS (*)(PeiServicesPtr services, UINTN selector, UINT8* searchAgain);

inline constexpr UINTN kPegSearchRequestSelector = 0;

struct PegSearchRequestPpi {
  UINT32 Reserved0;  // the producer's
  PEG_SEARCH_REQUEST Request;
};
static_assert(offsetof(PegSearchRequestPpi, Request) == 0x04);
static_assert(sizeof(PegSearchRequestPpi) == 8);
