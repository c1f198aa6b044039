// Module AgentBringup: programs the processor's system agent from the agent policy (register-block
// bases, DMI link, graphics GPIO sense, integrated graphics, voltage and ratio settings, the DMI
// traffic-class layout agreed with the hub) and leaves its results in the agent data block.
#pragma once
#include "firmware/include/pi_pei.h"

extern "C" [[nodiscard]] EFI_STATUS AgentBringupEntry(EFI_PEI_FILE_HANDLE FileHandle, PeiServicesPtr PeiServices);
