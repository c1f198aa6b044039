/*
 * Rewrites the caller's records in place; repeating a normalising or clamping rule changes nothing
 * more, as each replacement value is already in range.
 */
#include "firmware/agent_init/graphics_port/peg_option_rules.h"

#include "firmware/platform/buffers.h"

namespace agent_init {
namespace {

void Clamp(UINT8 (&table)[kPegLanes], UINT8 max, UINT8 fallback) {
  // An oversized entry takes the fallback, not the maximum: a hint of 7 becomes 2, while 6 stays.
  for (UINT8& entry : table)
    if (entry > max) entry = fallback;
}

}  // namespace

void NormalizeLaneCalibration(AgentPcieConfig& c) {
  if (c.PegLaneCalibration == kPegOptionSynonym) c.PegLaneCalibration = 0;
}

void NormalizePresetSearch(AgentPcieConfig& c) {
  if (c.PegPresetSearch == kPegOptionSynonym) c.PegPresetSearch = 1;
}

void ClampLanePresetTables(AgentPcieConfig& c) {
  Clamp(c.PegRootPortPreset, kPegMaxPreset, kPegRootPortPresetFallback);
  Clamp(c.PegEndpointPreset, kPegMaxPreset, kPegEndpointPresetFallback);
  Clamp(c.PegEndpointHint, kPegMaxHint, kPegEndpointHintFallback);
}

void MergeSavedData(PegSavedData& block, const PegSavedData* in, UINT8 presetSearch) {
  if (in != nullptr) {
    fwlib::CopyBuffer(&block, in, sizeof(PegSavedData));
    // Tests the mode just copied, so it must run before the assignment below: saved 1 with 0
    // requested clears the search part, saved 0 with 1 requested keeps it.
    if (block.SearchMode != presetSearch && presetSearch != 1) fwlib::ZeroBuffer(&block, kPegSavedDataSearchPart);
  }
  block.SearchMode = presetSearch;
}

}  // namespace agent_init
