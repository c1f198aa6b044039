// Reading the platform's variables through EFI_PEI_READ_ONLY_VARIABLE2_PPI. The variables are
// written by components outside the system, so their content is outside input: the buffer is
// cleared before each read (bytes past a short variable read as 0, never as stale stack), and a
// variable larger than the buffer is an error of the service, not a longer copy.
#pragma once
#include <cstdint>
#include "firmware/include/pi_ppis.h"

namespace board_early {

struct VariableRead {
  bool Ok;        // the service was found and the read returned no error
  std::uint32_t Length;  // bytes the service reported (0 unless ok)
};

// Clears `size` bytes of buffer, then reads the variable into it.
VariableRead ReadVariable(PeiServicesPtr services, const CHAR16* name, const EFI_GUID& vendor, void* buffer,
                          std::uint32_t size);

inline constexpr CHAR16 kSetupName[] = u"Setup";
inline constexpr CHAR16 kMeBiosExtensionSetupName[] = u"MeBiosExtensionSetup";
inline constexpr CHAR16 kAslBufferPtrName[] = u"SbAslBufferPtrVar";
inline constexpr CHAR16 kWarmResetName[] = u"SbWarmResetVar";

}  // namespace board_early
