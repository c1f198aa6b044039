// How this boot started: the boot-mode decision at entry, the callbacks that refine it later
// (permanent memory, end of PEI, warm-reset check), and the platform reset service.
#pragma once
#include <cstdint>
#include "firmware/board_early/board_services.h"
#include "firmware/include/guids.h"
#include "firmware/include/pi_ppis.h"

namespace board_early {

// Decides the boot mode from the hub's power-management and RTC state, sets it and installs the
// master boot-mode PPI (and the boot-in-recovery PPI when the mode stayed recovery).
void DecideBootMode(PeiServicesPtr services);

[[nodiscard]] EFI_STATUS OnPermanentMemory(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor, void* ppi);
[[nodiscard]] EFI_STATUS OnEndOfPei(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor, void* ppi);
[[nodiscard]] EFI_STATUS OnWarmResetCheck(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor, void* ppi);
[[nodiscard]] EFI_STATUS OnRecoveryCheck(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR* descriptor, void* ppi);
[[nodiscard]] EFI_STATUS ResetSystem(PeiServicesPtr services);

// True when [address, address + length) lies inside one system-memory resource descriptor of
// the HOB list.
bool InsideSystemMemory(PeiServicesPtr services, std::uint32_t address, std::uint32_t length);

inline constexpr EFI_PEI_RESET_PPI kResetPpi = {&ResetSystem};

inline constexpr EFI_PEI_PPI_DESCRIPTOR kMasterBootModeDescriptor = {kLastPpi, &guids::kMasterBootModePpiGuid, nullptr};
inline constexpr EFI_PEI_PPI_DESCRIPTOR kBootInRecoveryDescriptor = {kLastPpi, &guids::kBootInRecoveryModePpiGuid,
                                                                     nullptr};
inline constexpr EFI_PEI_NOTIFY_DESCRIPTOR kEndOfPeiNotify = {kLastNotify, &guids::kEndOfPeiPhasePpiGuid, &OnEndOfPei};
inline constexpr EFI_PEI_NOTIFY_DESCRIPTOR kPermanentMemoryNotify = {
    kLastNotify, &guids::kPermanentMemoryInstalledPpiGuid, &OnPermanentMemory};

// The warm-reset check is registered on its own. The recovery check stays unregistered: it would
// turn every boot that has no boot-in-recovery PPI into a full-configuration boot as soon as its
// PPI appears, S3 resumes included.
inline constexpr EFI_PEI_NOTIFY_DESCRIPTOR kWarmResetCheckNotify[] = {
    {kLastNotify, &guids::kWarmResetCheckPpiGuid, &OnWarmResetCheck},
    {kLastNotify, &guids::kRecoveryCheckPpiGuid, &OnRecoveryCheck},
};

// Values the variables carry.
inline constexpr std::uint32_t kWarmResetRequested = 0x49735752;  // "RWsI" in memory order

}  // namespace board_early
