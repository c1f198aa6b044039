// The PPIs of the PI specification that the modules use but do not own.
#pragma once
#include "firmware/include/pi_pei.h"

// Declared first because the service type takes a pointer to the PPI that contains it.
struct EFI_PEI_STALL_PPI;
using EFI_PEI_STALL = EFI_STATUS (*)(PeiServicesPtr, const EFI_PEI_STALL_PPI* This, UINTN Microseconds);
// Stall takes the services pointer first and This second, unlike the variable PPI below, which
// starts with This. Its time is in microseconds.
struct EFI_PEI_STALL_PPI {
  UINTN Resolution;
  EFI_PEI_STALL Stall;
};
static_assert(offsetof(EFI_PEI_STALL_PPI, Stall) == 4);

struct EFI_PEI_READ_ONLY_VARIABLE2_PPI;
using EFI_PEI_GET_VARIABLE2 = EFI_STATUS (*)(const EFI_PEI_READ_ONLY_VARIABLE2_PPI* This,
                                             const CHAR16* VariableName, const EFI_GUID* VariableGuid,
                                             UINT32* Attributes, UINTN* DataSize, void* Data);
using EFI_PEI_GET_NEXT_VARIABLE_NAME2 = EFI_STATUS (*)(const EFI_PEI_READ_ONLY_VARIABLE2_PPI* This,
                                                       UINTN* VariableNameSize, CHAR16* VariableName,
                                                       EFI_GUID* VariableGuid);
// The first argument of both members is this PPI itself. The older PPI below has the same two-slot
// shape but expects the services pointer there, so an interface located under one GUID must not be
// called through the other's type.
struct EFI_PEI_READ_ONLY_VARIABLE2_PPI {
  EFI_PEI_GET_VARIABLE2 GetVariable;
  EFI_PEI_GET_NEXT_VARIABLE_NAME2 NextVariableName;
};

// The older variable PPI: services pointer first, no This.
using EFI_PEI_GET_VARIABLE = EFI_STATUS (*)(PeiServicesPtr, const CHAR16* VariableName,
                                            const EFI_GUID* VendorGuid, UINT32* Attributes,
                                            UINTN* DataSize, void* Data);
using EFI_PEI_GET_NEXT_VARIABLE_NAME = EFI_STATUS (*)(PeiServicesPtr, UINTN* VariableNameSize,
                                                      CHAR16* VariableName, EFI_GUID* VendorGuid);
struct EFI_PEI_READ_ONLY_VARIABLE_PPI {
  EFI_PEI_GET_VARIABLE GetVariable;
  EFI_PEI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
};

// Its member has the same function type as the ResetSystem slot of the services table, so both are
// called with only the services pointer.
struct EFI_PEI_RESET_PPI {
  EFI_PEI_RESET_SYSTEM ResetSystem;
};
