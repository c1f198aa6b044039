// The policy builder: turns the options record, "MeBiosExtensionSetup", the boot mode and a few
// hardware probes into the hub policy, and installs it.
#pragma once
#include <cstdint>
#include "firmware/board_early/board_access.h"
#include "firmware/board_early/hub_setup_options.h"
#include "firmware/include/hub_policy.h"

namespace board_early {

// Installs SmbusPolicyPpi, builds the hub policy in pool and installs it under HubPolicyPpiAlt,
// then HubPolicyPpi. Out of pool: the policy stays uninstalled and the status says so.
[[nodiscard]] EFI_STATUS BuildAndInstallHubPolicy(PeiServicesPtr services, const HubSetupOptions& options);

// Reads the boot mode; a failed read leaves `mode` as it was.
void RefreshBootMode(PeiServicesPtr services, EFI_BOOT_MODE& mode);

// USB rules: fills `usb` (zero-filled on entry). Reads the boot mode into `bootMode`.
void BuildUsbPolicy(PeiServicesPtr services, const HubSetupOptions& options, HubUsbConfig& usb, std::uint8_t series,
                    std::uint16_t deviceId, EFI_BOOT_MODE& bootMode);

// Electrical tuning of one USB 2.0 port from its location code and trace length, per hub.
struct UsbTune {
  std::uint8_t TuneA;
  std::uint8_t TuneB;
};
UsbTune Usb2PortTuning(std::uint16_t deviceId, std::uint8_t location, std::uint16_t length);

// First-generation fallback probe of root port `port` (0:28.port).
void ProbeRootPortGen1(std::uint32_t port, const HubSetupOptions& options, HubRootPortConfig& rootPorts);

// 1 when the embedded controller answers on port 0x66; leaves the LPC decode as it found it.
std::uint8_t ProbeEmbeddedController(std::uint16_t deviceId);

}  // namespace board_early
