// Decoded content of the records the modules leave behind (policies as installed, maps as they
// stand at the end of PEI), by dotted field names. Each decoder reads one PPI's interface record.
#pragma once
#include <nlohmann/json.hpp>

#include "sim/foundation/foundation.h"

namespace sim::report {

nlohmann::ordered_json DecodeRecords(const foundation::Foundation& f);

}  // namespace sim::report
