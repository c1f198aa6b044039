// The report's section for the processor's voltage and ratio mailbox: per domain what it
// supports, its settings at the start of the boot and now, and the writes the boot made.
#pragma once
#include <nlohmann/json.hpp>

#include "sim/hw/devices/vf_mailbox.h"

namespace sim::report {

nlohmann::ordered_json DescribeVfMailbox(const hw::VfMailbox& mailbox);

}  // namespace sim::report
