/*
 * Sends the report through the PEI services, and returns silently when no services table can be
 * found, so callers need no check of their own.
 */
#include "firmware/platform/wait_report.h"

#include "firmware/platform/pei_services.h"
#include "firmware/platform/status.h"

namespace fwlib {

void ReportWaitExpired(PeiServicesPtr services, EFI_STATUS_CODE_VALUE wait, std::uint32_t instance) {
  if (services == nullptr) services = ServicesTableFromIdt();
  if (services == nullptr || *services == nullptr) return;
  IgnoreStatus((*services)->ReportStatusCode(services, wait_codes::kWaitExpiredType, wait, instance, nullptr, nullptr));
}

}  // namespace fwlib
