// PegSearchRequestPpi: produced outside the system. The preset search asks it, when valid saved
// presets exist, whether the platform demands a new search anyway: the second member is called
// with the services pointer, 0 and the address of a byte; a nonzero byte on return demands one.
// The first member belongs to the producer.
#pragma once
#include <cstddef>

#include "firmware/include/pi_pei.h"

struct PegSearchRequestPpi;
using PEG_SEARCH_REQUEST = EFI_STATUS (*)(PeiServicesPtr PeiServices, UINT32 Reserved, UINT8* Force);

struct PegSearchRequestPpi {
  UINT32 Reserved0;            // member 1: not used by this system
  PEG_SEARCH_REQUEST Request;  // member 2
};
static_assert(offsetof(PegSearchRequestPpi, Request) == 4);
static_assert(sizeof(PegSearchRequestPpi) == 8);
