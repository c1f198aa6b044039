// The firmware modules the simulator dispatches, in dispatch order, with their dependencies.
#pragma once
#include <vector>

#include "sim/foundation/foundation.h"

namespace sim::foundation {

std::vector<ModuleSpec> FirmwareModules();

}  // namespace sim::foundation
