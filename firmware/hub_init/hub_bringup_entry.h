// Module HubBringup: programs the platform controller hub from the hub policy that BoardEarly
// installs, and offers the hub's services (HubInitPpi, DmiTcVcMapPpi) to the agent module.
#pragma once
#include "firmware/include/pi_pei.h"

extern "C" [[nodiscard]] EFI_STATUS HubBringupEntry(EFI_PEI_FILE_HANDLE FileHandle, PeiServicesPtr PeiServices);
