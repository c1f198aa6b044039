// The graphics-port sequence (InitGraphicsPort, agent_steps.h) and its steps: the root ports
// prepared, the lane presets, speed and width programmed, the links awaited and stuck ones
// retrained, the device in the slot probed and its coefficients forced.
#pragma once
#include <cstdint>

#include "firmware/agent_init/graphics_port/peg_derived.h"
#include "firmware/agent_init/graphics_port/peg_port_entry.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/agent_policy.h"
#include "firmware/include/pi_ppis.h"

namespace agent_init {

// What the sequence reads once at its start and every step decides on.
struct PegPortContext {
  PeiServicesPtr Services;
  const EFI_PEI_STALL_PPI* Stall;  // null when none was located: delays end, counts still bound
  AgentDataHob* Hob;               // the agent data block, or null
  LaneLayout Layout;
  std::uint32_t ProcessorClass;
  std::uint32_t Stepping;
  bool Gen3Capable;
};

// 0:1.0's private settings cleared, the class- and stepping-dependent bits set, and four
// registers read and written back unchanged.
void PreparePortRegisters(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t processorClass,
                          std::uint32_t stepping);
// The three per-lane tables clamped in the policy, then written into the lane equalization
// registers of the ports the layout has (none in layout 1).
void ProgramLanePresets(LaneLayout layout, AgentPcieConfig& c);
// The entry's root port limited to the policy's speed (5 GT/s without the 8 GT/s fuse) and to
// its MaxLinkWidth, in Link Capabilities and in Link Control 2's target speed.
void SetPortSpeedAndWidth(const PegPortEntry& entry, bool gen3Capable, const AgentPcieConfig& c);

// Waits for the ports' virtual channels: 100 polls, a 1,000 us stall after each failed one. On a
// normal boot the wait runs its full count by design (its end test needs ports that do not
// exist) and reports nothing; on an S3 resume, or when the platform's boot-state query 1 says so,
// it trusts the saved LinkDownMask and ends once every other port is up; a trusted port that
// never comes up is reported (kPegTrustedPortsUp, instance = the ports still down) unless the
// caller expects it (expiryIsFault false). Leaves in the block's LinkDownMask the ports it did not
// see come up.
void WaitPortLinks(const PegPortContext& x, bool expiryIsFault = true);
// Ports with a device whose virtual channel is still pending get their link disabled and enabled
// again, two link waits, a retrain between them.
void RetrainStuckPorts(const PegPortContext& x, const PegPortEntry* table, std::uint32_t count);
// The device behind the entry's port: present, its maximum speed, and on the parts that want it
// its coefficients forced from PegEndpointPreset and the link retrained.
void ProbeSlotDevice(const PegPortContext& x, PegPortEntry& entry, const AgentPcieConfig& c);

}  // namespace agent_init
