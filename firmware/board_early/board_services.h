// The small services the board module publishes: stall on the ACPI power-management timer, SMM
// control, legacy ATA enable, SMBus policy and the marker. Their records are constant data.
#pragma once
#include <cstdint>
#include "firmware/board_early/board_access.h"
#include "firmware/include/board_ppis.h"
#include "firmware/include/guids.h"
#include "firmware/include/pi_ppis.h"
#include "firmware/platform/status.h"

namespace board_early {

// Timer ticks for a delay: 3.58 a microsecond, in 32-bit arithmetic (us * 3 + us / 2 + 2us / 25).
constexpr std::uint32_t PmTimerTicks(std::uint32_t microseconds) {
  return microseconds * 3 + microseconds / 2 + (2 * microseconds) / 25;
}
// Busy-waits at least `microseconds` on the 24-bit timer at pmBase + 8. EFI_DEVICE_ERROR when the
// timer did not count the time within fwlib::TimerReadBudget reads (dead, stuck, not decoding).
[[nodiscard]] EFI_STATUS PmTimerDelay(std::uint16_t pmBase, std::uint32_t microseconds);

[[nodiscard]] EFI_STATUS Stall(PeiServicesPtr services, const EFI_PEI_STALL_PPI* self, UINTN microseconds);
[[nodiscard]] EFI_STATUS SmmTrigger(PeiServicesPtr services, const EFI_PEI_SMM_CONTROL_PPI* self, std::int8_t* argumentBuffer,
                      UINTN* argumentBufferSize, BOOLEAN periodic, UINTN activationInterval);
[[nodiscard]] EFI_STATUS SmmClear(PeiServicesPtr services, const EFI_PEI_SMM_CONTROL_PPI* self, BOOLEAN periodic);
[[nodiscard]] EFI_STATUS EnableChannels(PeiServicesPtr services, const AtaControllerPpi* self, std::uint8_t channelMask);

inline constexpr EFI_PEI_STALL_PPI kStallPpi = {1, &Stall};
inline constexpr EFI_PEI_SMM_CONTROL_PPI kSmmControlPpi = {&SmmTrigger, &SmmClear};
inline constexpr AtaControllerPpi kAtaControllerPpi = {&EnableChannels};
inline constexpr AtaPortsPpi kAtaPortsPpi = {0x1400, 0x1482, 0x1500, 0x1582};
inline constexpr std::uint8_t kSmbusReservedAddresses[] = {0xA0, 0xA2, 0xA4, 0xA6};  // memory modules' SPD
inline constexpr SmbusPolicyPpi kSmbusPolicyPpi = {0x0580, 0x001F0300, 4, {0, 0, 0}, kSmbusReservedAddresses};
inline constexpr BoardEarlyMarkerPpi kMarkerPpi = {1};

inline constexpr UINTN kLastPpi = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
inline constexpr UINTN kLastNotify = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

inline constexpr EFI_PEI_PPI_DESCRIPTOR kStallDescriptor = {kLastPpi, &guids::kStallPpiGuid, &kStallPpi};
inline constexpr EFI_PEI_PPI_DESCRIPTOR kAtaPortsDescriptor = {kLastPpi, &guids::kAtaPortsPpiGuid, &kAtaPortsPpi};
inline constexpr EFI_PEI_PPI_DESCRIPTOR kSmbusPolicyDescriptor = {kLastPpi, &guids::kSmbusPolicyPpiGuid,
                                                                  &kSmbusPolicyPpi};

// The module's own steps stall through the published record, exactly as its consumers do. An
// error means the timer did not measure the time (see PmTimerDelay).
[[nodiscard]] inline EFI_STATUS StallUs(PeiServicesPtr services, std::uint32_t microseconds) {
  return kStallPpi.Stall(services, &kStallPpi, microseconds);
}

}  // namespace board_early
