// Decoded content of the records the modules leave behind (policies as installed, maps as they
// stand at the end of PEI), by dotted field names. Each decoder reads one PPI's interface record.
#pragma once
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/foundation/foundation.h"

namespace sim::report {

nlohmann::ordered_json DecodeRecords(const foundation::Foundation& f);

// The fields of a GUID-extension HOB the reports know, from its bytes (header included); null
// for a HOB nobody decodes.
nlohmann::ordered_json DecodeHob(const EFI_GUID& name, const std::vector<std::uint8_t>& bytes);

}  // namespace sim::report
