// The entry's early south-bridge steps: hub windows, interrupt routing, power-management clean-up,
// real-time-clock repair and after-power-failure behaviour.
#pragma once
#include <cstdint>

#include "firmware/board_early/board_access.h"
#include "firmware/include/pi_pei.h"

namespace board_early {

void OpenHubWindows();
void ProgramInterruptRouting(std::uint8_t series);
void ClearEventEnables(PeiServicesPtr services, std::uint8_t series);
void ClearStalePowerState();
void CheckAndRepairRtc(PeiServicesPtr services);
void ApplyAfterPowerLoss(std::uint8_t afterPowerLoss);

// The RTC counts as dead after this many reads with update-in-progress set, one stall between
// reads (about 1.5 s in all); at expiry wait_codes::kRtcUpdate is reported and the divider chain
// is restarted.
inline constexpr std::uint32_t kRtcUpdatePolls = 500;
inline constexpr std::uint32_t kRtcUpdatePollIntervalUs = 3000;

}  // namespace board_early
