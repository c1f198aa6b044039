// Between boots: the later phase keeps the graphics port's saved block. After a boot that reaches
// the end of PEI it takes PegSavedData out of the agent data block (the GUID HOB AgentBringup
// leaves) and keeps it (hw::KeptData) for the next boot's policy, which points PegSavedDataIn at a
// copy. A boot that left no such block keeps what an earlier one kept. Board key
// "later_phase"/"keeps_peg_saved_data".
#include <cstddef>

#include "firmware/include/agent_data_hob.h"
#include "firmware/include/guids.h"
#include "sim/foundation/agent_policy_model.h"
#include "sim/foundation/guid_names.h"
#include "sim/session/later_phase.h"
#include "sim/session/session.h"

namespace sim::session {
namespace {

class KeepPegSavedData : public BetweenBootAction {
 public:
  void AfterBoot(hw::Machine& m, const BootOutcome& boot) const override {
    if (boot.end != hw::EndReason::Completed) return;
    constexpr std::size_t at = offsetof(AgentDataHob, SavedData), size = sizeof(PegSavedData);
    for (const auto& h : boot.hobs) {
      if (!h.hasGuid || !GuidEquals(h.guid, guids::kAgentDataHobGuid) || h.bytes.size() < at + size) continue;
      m.Kept().Keep(foundation::kKeptPegSavedData, std::vector<std::uint8_t>(h.bytes.begin() + at, h.bytes.begin() + at + size));
      return;  // the first block, as the firmware's own HOB lookup finds it
    }
  }
};

const BetweenBootRegistry::Add kRegistered{{20, "keeps_peg_saved_data", [](const board::BoardNode& node) {
                                              std::unique_ptr<BetweenBootAction> action;
                                              if (node.Bool("keeps_peg_saved_data", false))
                                                action = std::make_unique<KeepPegSavedData>();
                                              return action;
                                            }}};

}  // namespace
}  // namespace sim::session
