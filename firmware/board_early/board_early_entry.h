// Module BoardEarly: the first module the PEI Foundation dispatches. Opens the hub's windows,
// publishes the stall, boot-mode, reset, SMM-control, ATA and SMBus services and builds the hub
// policy.
#pragma once
#include <cstdint>
#include "firmware/include/pi_pei.h"

extern "C" [[nodiscard]] EFI_STATUS BoardEarlyEntry(EFI_PEI_FILE_HANDLE fileHandle, PeiServicesPtr peiServices);
