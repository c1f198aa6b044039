// Decoders of the records the hub module leaves behind: the DMI traffic-class map as it stands at
// the end of PEI and the management controller's hand-off block.
#pragma once
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/foundation/foundation.h"

namespace sim::report {

// Fills `out` from the installed DmiTcVcMapPpi; leaves it null when there is none.
void DecodeDmiTcVcMap(const foundation::Foundation& f, nlohmann::ordered_json& out);
// TableLength, Mismatch and, for a handed-over table, its identifier and row count.
nlohmann::ordered_json DecodeMgmtInitTableHob(const std::vector<std::uint8_t>& bytes);

}  // namespace sim::report
