#include "firmware/board_early/board_early_entry.h"

#include "firmware/board_early/boot_mode.h"
#include "firmware/board_early/board_services.h"
#include "firmware/board_early/gpio_table.h"
#include "firmware/board_early/hub_setup_options.h"
#include "firmware/board_early/policy_builder.h"
#include "firmware/board_early/south_bridge_setup.h"
#include "firmware/platform/change_guard.h"

namespace board_early {
namespace {

constexpr EFI_STATUS_CODE_VALUE kEntryProgress = 0x00068000;  // chipset, first OEM operation
constexpr UINT16 kNmiStatusControlPort = 0x61;
constexpr UINT8 kNmiSourcesOff = 0x0C;  // SERR# and IOCHK# NMIs disabled

// Installed with one call, the last entry ends the list.
constexpr EFI_PEI_PPI_DESCRIPTOR kServicesList[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI, &guids::kAtaControllerPpiGuid, &kAtaControllerPpi},
    {EFI_PEI_PPI_DESCRIPTOR_PPI, &guids::kSmmControlPpiGuid, &kSmmControlPpi},
    {EFI_PEI_PPI_DESCRIPTOR_PPI, &guids::kResetPpiGuid, &kResetPpi},
    {kLastPpi, &guids::kBoardEarlyMarkerPpiGuid, &kMarkerPpi},
};

}  // namespace
}  // namespace board_early

// The order is fixed: each step relies on the windows and services of the steps before it.
extern "C" EFI_STATUS BoardEarlyEntry(EFI_PEI_FILE_HANDLE, PeiServicesPtr services) {
  using namespace board_early;
  (*services)->ReportStatusCode(services, EFI_PROGRESS_CODE, kEntryProgress, 0, nullptr, nullptr);
  Io::Write8(kNmiStatusControlPort, kNmiSourcesOff);

  HubSetupOptions options;
  BuildOptions(services, &options);
  fwlib::CallChangeGuard(services, fwlib::ChangeGuardPoint::BoardEntry);

  OpenHubWindows();
  ReadOptionStraps(&options);
  (*services)->InstallPpi(services, &kStallDescriptor);
  const UINT8 series = Series();
  ProgramInterruptRouting(series);
  DecideBootMode(services);
  BuildAndInstallHubPolicy(services, options);
  ApplyBoardGpioTable();
  ClearEventEnables(services, series);
  ClearStalePowerState();
  CheckAndRepairRtc(services);
  ApplyAfterPowerLoss(options.AfterPowerLoss);

  (*services)->InstallPpi(services, kServicesList);
  (*services)->NotifyPpi(services, &kWarmResetCheckNotify[0]);
  (*services)->NotifyPpi(services, &kPermanentMemoryNotify);
  return EFI_SUCCESS;
}
