/*
 * Looks up the change-guard service afresh on each call and maps the requested point to one of its
 * members; without the service nothing is called.
 */
#include "firmware/platform/change_guard.h"

#include "firmware/include/change_guard_ppi.h"
#include "firmware/include/guids.h"
#include "firmware/platform/pei_services.h"

namespace fwlib {

bool CallChangeGuard(PeiServicesPtr services, ChangeGuardPoint point) {
  const auto* guard = static_cast<const ChangeGuardPpi*>(LocatePpiInterface(services, guids::kChangeGuardPpiGuid));
  if (guard == nullptr) return false;
  switch (point) {
    case ChangeGuardPoint::BeforeRatioWrite: guard->Member0(kChangeGuardRatioArgument); break;
    case ChangeGuardPoint::BoardEntry: guard->Member2(); break;
    case ChangeGuardPoint::BeforeReset: guard->Member3(); break;
  }
  // Reports only that the service was present, not what the member did.
  return true;
}

}  // namespace fwlib
