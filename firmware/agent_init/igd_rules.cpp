/*
 * Answers the integrated graphics step's policy questions from plain arguments, without touching
 * hardware, so that each result depends on its inputs alone.
 */
#include "firmware/agent_init/igd_rules.h"

namespace agent_init {
namespace {

struct MmioStep {
  UINT32 AtLeast;  // bytes
  UINT16 Size;     // MiB
};
// Largest first; anything below the last step needs the smallest size.
constexpr MmioStep kMmioSteps[] = {
    {0x40000000, 2048},
    {0x30000000, 1792},
    {0x20000000, 1536},
    {0x10000000, 1280},
};
constexpr UINT16 kMmioSmallest = 1024;

}  // namespace

bool IgdKeepEnabled(bool present, UINT8 igdEnableMode, DisplayLocation display, UINT8 primaryDisplay) {
  if (!present) return false;
  if (igdEnableMode == 1) return true;
  return igdEnableMode != 0 && (display == DisplayLocation::None || primaryDisplay == 0);
}

bool PegDisplayYields(UINT8 keepPortsEnabled, bool igdPresent, UINT8 primaryDisplay, DisplayLocation display) {
  return keepPortsEnabled == 0 && ((igdPresent && primaryDisplay == 0) || display == DisplayLocation::OnHubPort);
}

// Codes 1 and 2 clear bits 2:1 before setting their own value; any other code sets both bits, so
// nothing needs clearing.
ByteChange ApertureChange(UINT8 apertureSize) {
  switch (apertureSize) {
    case 1: return {0xF9, 0x00};
    case 2: return {0xF9, 0x02};
    default: return {0xFF, 0x06};
  }
}

UINT16 MmioSizeForTotal(UINT32 total) {
  // The first match wins, so the order matters: 0x18000000 bytes fails three steps and gives 1280.
  for (const MmioStep& step : kMmioSteps)
    if (total >= step.AtLeast) return step.Size;
  return kMmioSmallest;
}

}  // namespace agent_init
