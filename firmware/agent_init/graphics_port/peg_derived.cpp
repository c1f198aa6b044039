#include "firmware/agent_init/graphics_port/peg_derived.h"

#include "firmware/platform/processor.h"

namespace agent_init {
namespace {

// The first stepping of each graphics-port class that is in the late group.
constexpr UINT32 kLateFrom306C0 = 3;
constexpr UINT32 kLateFrom40660 = 1;

}  // namespace

bool EarlyStepping(UINT32 processorClass, UINT32 stepping) {
  return (processorClass == fwlib::CpuFamily306C0 && stepping < kLateFrom306C0) ||
         (processorClass == fwlib::CpuFamily40660 && stepping < kLateFrom40660);
}

bool LateStepping(UINT32 processorClass, UINT32 stepping) {
  return (processorClass == fwlib::CpuFamily306C0 && stepping >= kLateFrom306C0) ||
         (processorClass == fwlib::CpuFamily40660 && stepping >= kLateFrom40660);
}

}  // namespace agent_init
