#include "firmware/board_early/board_early_entry.h"

#include "firmware/board_early/boot_mode.h"
#include "firmware/board_early/board_services.h"
#include "firmware/board_early/gpio_table.h"
#include "firmware/board_early/hub_setup_options.h"
#include "firmware/board_early/policy_builder.h"
#include "firmware/board_early/south_bridge_setup.h"
#include "firmware/platform/change_guard.h"
#include "firmware/platform/status.h"

namespace board_early {
namespace {

constexpr EFI_STATUS_CODE_VALUE kEntryProgress = 0x00068000;  // chipset, first OEM operation
constexpr std::uint8_t kNmiSourcesOff = 0x0C;  // SERR# and IOCHK# NMIs disabled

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
  // Progress reporting never changes what the boot does.
  fwlib::IgnoreStatus((*services)->ReportStatusCode(services, EFI_PROGRESS_CODE, kEntryProgress, 0, nullptr, nullptr));
  Io::Write8(legacy::kNmiStatusPort, kNmiSourcesOff);

  HubSetupOptions options;
  BuildOptions(services, &options);
  static_cast<void>(fwlib::CallChangeGuard(services, fwlib::ChangeGuardPoint::BoardEntry));  // absent: skipped

  OpenHubWindows();
  ReadOptionStraps(&options);
  fwlib::IgnoreStatus((*services)->InstallPpi(services, &kStallDescriptor));  // installs are not examined
  const std::uint8_t series = Series();
  ProgramInterruptRouting(series);
  DecideBootMode(services);
  // Without a policy the hub module never runs its programming; the board module goes on with
  // its own steps all the same.
  fwlib::IgnoreStatus(BuildAndInstallHubPolicy(services, options));
  ApplyBoardGpioTable();
  ClearEventEnables(services, series);
  ClearStalePowerState();
  CheckAndRepairRtc(services);
  ApplyAfterPowerLoss(options.AfterPowerLoss);

  // Installs and registrations are not examined: the modules rely on the dispatch order.
  fwlib::IgnoreStatus((*services)->InstallPpi(services, kServicesList));
  fwlib::IgnoreStatus((*services)->NotifyPpi(services, &kWarmResetCheckNotify[0]));
  fwlib::IgnoreStatus((*services)->NotifyPpi(services, &kPermanentMemoryNotify));
  return EFI_SUCCESS;
}
