// AgentPolicyPpi as an outside producer, the way the platform's own policy module would build it:
// the PPI record and each sub-record a PEI pool allocation of its own (zeroed, then filled), so
// every pointer in the policy is an address the firmware could really be given and the record's
// write-backs stay visible at the end of PEI.
//
// Board section "producers"/"agent_policy": "present", then the record's fields by their names
// ("Revision", "PlatformData": {...}, "GraphicsConfig", "MiscConfig", "PcieConfig", "VfConfig",
// "GpioConfig"), every field optional with the default documented in docs/boards.md, and
// "null_pointers": the dotted names of pointers to leave null ("PcieConfig",
// "PcieConfig.PegSlotReset.Pin", "GpioConfig.GpioD", ...).
#pragma once
#include <set>
#include <string>

#include "firmware/include/agent_policy.h"
#include "sim/foundation/producer.h"

namespace sim::foundation {

// Everything the board says about the policy, before it is placed in the pool.
struct AgentPolicySettings {
  UINT8 Revision = 12;
  AgentPlatformData PlatformData{};
  AgentGraphicsConfig GraphicsConfig{};
  AgentMiscConfig MiscConfig{};
  AgentPcieConfig PcieConfig{};  // pointer fields are set when placed
  AgentVfConfig VfConfig{};
  UINT8 GpioMode = 0;
  AgentGpioDescriptor Gpio[4]{};  // A..D
  PegSlotResetControl SlotReset{};
  PegResetPin SlotResetPin{};
  // PegSavedDataIn: a block the producer places in the pool, or a raw address as given.
  bool HasSavedBlock = false;
  PegSavedData SavedBlock{};
  UINT32 SavedDataAddress = 0;
  std::set<std::string> NullPointers;
};

// The name under which the later phases keep the agent data block's PegSavedData for the next
// boot (hw::KeptData). When a block is kept, the policy points PegSavedDataIn at a copy of it in
// the pool, whatever the board gave for the first boot.
inline constexpr const char* kKeptPegSavedData = "PegSavedData";

// Reads the section; throws BoardError naming the key of a bad value.
AgentPolicySettings ReadAgentPolicySettings(const board::BoardNode& node);

// The pointer names "null_pointers" accepts.
const std::set<std::string>& AgentPolicyPointerNames();

class AgentPolicyModel : public Producer {
 public:
  explicit AgentPolicyModel(const board::BoardNode& node)
      : present_(node.Bool("present", true)), settings_(ReadAgentPolicySettings(node)) {}
  std::string Name() const override { return "agent-policy"; }
  void Start(Foundation& f) override;
  // The installed record (in the pool), or null when absent or not installed.
  const AgentPolicyPpi* Installed() const { return installed_; }
  void Log(nlohmann::ordered_json& producers) const override;

 private:
  bool present_;
  AgentPolicySettings settings_;
  EFI_PEI_PPI_DESCRIPTOR descriptor_{};
  const AgentPolicyPpi* installed_ = nullptr;
  bool savedDataKept_ = false;  // PegSavedDataIn points at the block a later phase kept
};

}  // namespace sim::foundation
