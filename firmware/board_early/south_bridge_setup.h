// The entry's early south-bridge steps: hub windows, interrupt routing, power-management clean-up,
// real-time-clock repair and after-power-failure behaviour.
#pragma once
#include "firmware/board_early/board_access.h"
#include "firmware/include/pi_pei.h"

namespace board_early {

void OpenHubWindows();
void ProgramInterruptRouting(UINT8 series);
void ClearEventEnables(PeiServicesPtr services, UINT8 series);
void ClearStalePowerState();
void CheckAndRepairRtc(PeiServicesPtr services);
void ApplyAfterPowerLoss(UINT8 afterPowerLoss);

// The RTC counts as dead after this many reads with update-in-progress set, one stall between
// reads (about 1.5 s in all).
inline constexpr UINT32 kRtcUpdatePolls = 500;
inline constexpr UINT32 kRtcUpdatePollIntervalUs = 3000;

}  // namespace board_early
