// The firmware's bounded waits that ran out, from the status codes of a boot: each wait reports an
// error code of its own when its bound is used up (firmware/include/wait_status_codes.h), and the
// reports list them by name so that a wait that ended without what it waited for stands out.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/foundation/foundation.h"

namespace sim::report {

// The wait's name for an error code one of them reports, nothing for any other status code.
std::optional<std::string> ExpiredWaitName(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value);

// Expiries of one wait, instance and reporter: consecutive or not, they count together.
struct ExpiredWait {
  std::string name;
  EFI_STATUS_CODE_VALUE value;
  UINT32 instance;
  std::string by;
  std::size_t count;
  std::uint64_t firstNs;
};
std::vector<ExpiredWait> ExpiredWaits(const std::vector<foundation::StatusCodeRecord>& codes);

nlohmann::ordered_json ExpiredWaitsJson(const std::vector<foundation::StatusCodeRecord>& codes, std::uint64_t startNs);

}  // namespace sim::report
