/*
 * Finds the agent data block and merges the policy's saved block into it once that source has
 * passed a memory range check.
 */
#include "firmware/agent_init/graphics_port/peg_saved_data.h"

#include "firmware/agent_init/graphics_port/peg_option_rules.h"
#include "firmware/include/agent_policy_revision.h"
#include "firmware/include/guids.h"
#include "firmware/platform/hob_lookup.h"

namespace agent_init {

AgentDataHob* LoadSavedBlock(PeiServicesPtr services, AgentPolicyPpi& policy) {
  if (!AgentRevisionHasSavedData(policy.Revision) || policy.PcieConfig == nullptr) return nullptr;
  auto* hob = static_cast<AgentDataHob*>(fwlib::FirstGuidHob(guids::kAgentDataHobGuid));
  if (hob == nullptr) return nullptr;
  AgentPcieConfig& c = *policy.PcieConfig;
  const PegSavedData* in = PegSavedDataSource(policy.Revision, c);
  void* list = nullptr;
  // The HOB list is fetched only when there is a source to check, and the check precedes any read
  // through the pointer.
  if (in != nullptr &&
      (EFI_ERROR((*services)->GetHobList(services, &list)) ||
       !fwlib::RangeInHobMemory(list, std::uint32_t(reinterpret_cast<std::uintptr_t>(in)), sizeof(PegSavedData))))
    in = nullptr;
  // Runs without a source as well; only the valid mark depends on one, and an earlier mark is left
  // standing.
  MergeSavedData(hob->SavedData, in, c.PegPresetSearch);
  if (in != nullptr) hob->PegSavedDataValid = 1;
  return hob;
}

}  // namespace agent_init
