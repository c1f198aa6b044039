// The hub policy as installed, by dotted field names ("UsbConfig.Usb2Port[6].TuneA"), every
// sub-record followed through its pointer. A pointer that does not lead into a pool allocation of
// the sub-record's size is reported as such instead of being followed.
#pragma once
#include <nlohmann/json.hpp>

#include "sim/foundation/foundation.h"

namespace sim::report {

void DecodeHubPolicy(const foundation::Foundation& f, nlohmann::ordered_json& out);

}  // namespace sim::report
