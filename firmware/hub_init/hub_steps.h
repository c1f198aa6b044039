// The steps of the hub policy notification and the routines other steps share. Every step takes
// the services pointer and the policy (steps that need no services ignore it) and returns a
// status that the sequence does not examine: a failed step never stops the steps after it.
#pragma once
#include <cstdint>

#include "firmware/include/hub_policy.h"
#include "firmware/include/pi_pei.h"

namespace hub_init {

using PolicyStep = EFI_STATUS (*)(PeiServicesPtr services, const HubPolicyPpi* policy);

// SATA controller, its lanes and the board's tuning values; first step.
[[nodiscard]] EFI_STATUS SataSetup(PeiServicesPtr services, const HubPolicyPpi* policy);
// Management-controller table synchronisation and the high-speed lane tables; second step.
[[nodiscard]] EFI_STATUS LaneProgramming(PeiServicesPtr services, const HubPolicyPpi* policy);

// The device steps that follow lane programming, in their order in the sequence.
// LAN enable against the policy; may reset the platform through HubResetPpi and not return.
[[nodiscard]] EFI_STATUS LanStep(PeiServicesPtr services, const HubPolicyPpi* policy);
// Root-port target speeds, fixed root-port and EHCI settings, HPET, port-0x80 routing, the SATA
// mode settings and the series-2 sideband settings.
[[nodiscard]] EFI_STATUS DeviceSettings(PeiServicesPtr services, const HubPolicyPpi* policy);
// One-time set-up of the thermal-sensor device, memory-throttling pin controls.
[[nodiscard]] EFI_STATUS ThermalStep(PeiServicesPtr services, const HubPolicyPpi* policy);
// I/O APIC range and identifier.
[[nodiscard]] EFI_STATUS IoApicStep(PeiServicesPtr services, const HubPolicyPpi* policy);

// SATA mode settings, run by the device-settings step at its point (controller on the policy's
// bus, Rcba as the policy gives it).
void SataModeSettings(const HubPolicyPpi* policy, std::uint8_t series, std::uint32_t rcba);

// The common USB entry, from the policy notification and from InitUsb: saves the hub's
// function-disable register, runs the USB initialisation, writes the (possibly changed) copy back.
[[nodiscard]] EFI_STATUS UsbCommonEntry(const HubUsbConfig* usb, std::uint32_t ehciTempBase, std::uint32_t xhciTempBase,
                          std::uint8_t revision);

}  // namespace hub_init
