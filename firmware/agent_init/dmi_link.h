// The agent end of the DMI link: lane and fixed settings, the speed raise with the hub and the
// retrain (ConfigureDmiLinkSpeed, early in the entry), and the traffic-class to channel layout
// agreed with the hub through its map (ConfigureDmiTcVc, near the end).
#pragma once
#include <cstdint>

#include "firmware/include/agent_policy.h"
#include "firmware/include/dmi_tc_vc_map_ppi.h"
#include "firmware/include/pi_pei.h"

namespace agent_init {

// Status codes (EFI_ERROR_CODE, reported through ReportStatusCode) of a DMI wait whose bound ran
// out. The boot goes on; the code is what shows it.
inline constexpr EFI_STATUS_CODE_VALUE kDmiLinkTrainingTimeout = 0x00068A10;  // instance: 1st or 2nd retrain
inline constexpr EFI_STATUS_CODE_VALUE kDmiChannelTimeout = 0x00068A11;       // instance: the channel 0 to 3
inline constexpr EFI_STATUS_CODE_VALUE kDmiHubChannelsFailed = 0x00068A12;    // the hub end's service failed

// Bound of RetrainDmiLink: 1,000 polls 100 us apart (100 ms) for the training bit to clear. A
// working DMI link retrains in tens of microseconds.
inline constexpr std::uint32_t kDmiTrainingPolls = 1000;
inline constexpr std::uint32_t kDmiTrainingPollUs = 100;
// Bound of WaitDmiChannels, per enabled channel: 1,000 polls 100 us apart (100 ms). A channel
// negotiates within microseconds once both ends enable it.
inline constexpr std::uint32_t kDmiChannelPolls = 1000;
inline constexpr std::uint32_t kDmiChannelPollUs = 100;

// Entry steps (services, policy). ConfigureDmiLinkSpeed returns the failure of locating the hub
// policy, else EFI_SUCCESS; ConfigureDmiTcVc EFI_SUCCESS. Both return EFI_NOT_READY and touch
// nothing when the blocks they program are not enabled in the host bridge (the base-address step
// had no platform record). A bound that ran out is reported as a status code, not as the result.
[[nodiscard]] EFI_STATUS ConfigureDmiLinkSpeed(PeiServicesPtr services, AgentPolicyPpi* policy);
[[nodiscard]] EFI_STATUS ConfigureDmiTcVc(PeiServicesPtr services, AgentPolicyPpi* policy);

[[nodiscard]] EFI_STATUS ProgramDmiChannelsAgent(const DmiTcVcMapPpi& map, std::uint32_t dmiBar);
// Waits for every enabled channel's negotiation; bit c of the result: channel c's bound ran out.
[[nodiscard]] std::uint8_t WaitDmiChannels(const DmiTcVcMapPpi& map, std::uint32_t dmiBar);
void ProgramDmiFixedSettings(std::uint32_t dmiBar);
// Requests a retrain and waits for the training bit to clear: EFI_TIMEOUT when the bound ran out.
[[nodiscard]] EFI_STATUS RetrainDmiLink(std::uint32_t dmiBar);

}  // namespace agent_init
