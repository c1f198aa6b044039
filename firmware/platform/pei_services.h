// Reaching the PEI Foundation: the services table through the IDT, and thin wrappers of the
// services for routines that are not handed the services pointer.
#pragma once
#include "firmware/include/pi_pei.h"

namespace fwlib {

// The 32-bit word just below the IDT base leads to the services table when that table starts with
// "PEI SERV"; otherwise the low half of MM7 is taken as the pointer, without further test.
PeiServicesPtr ServicesTableFromIdt();

[[nodiscard]] EFI_STATUS LocatePpiWrapper(const EFI_GUID* guid, UINTN instance, EFI_PEI_PPI_DESCRIPTOR** descriptor,
                            void** ppi);
[[nodiscard]] EFI_STATUS NotifyPpiWrapper(const EFI_PEI_NOTIFY_DESCRIPTOR* notifyList);
[[nodiscard]] EFI_STATUS GetBootModeWrapper(EFI_BOOT_MODE* bootMode);

// The interface of the first instance of a PPI, or null when it is not installed.
void* LocatePpiInterface(PeiServicesPtr services, const EFI_GUID& guid);

}  // namespace fwlib
