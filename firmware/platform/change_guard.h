// Calls into the change-guard service at the points the modules fix. The service is located at
// each use and nobody keeps the pointer; when it is absent the call is skipped.
#pragma once
#include "firmware/include/pi_pei.h"

namespace fwlib {

enum class ChangeGuardPoint {
  BeforeRatioWrite,  // member 0, value 60
  BoardEntry,        // member 2
  BeforeReset,       // member 3
};

inline constexpr UINT32 kChangeGuardRatioArgument = 60;

// True when the service was found and called.
[[nodiscard]] bool CallChangeGuard(PeiServicesPtr services, ChangeGuardPoint point);

}  // namespace fwlib
