// The rules that rewrite graphics-port options in the policy record itself (later readers, inside
// and outside this system, see the rewritten values) and the rule that merges a saved block from
// an earlier boot into the agent data block. Records in, records out: the caller decides when each
// rule runs and whether the saved block may be read at all.
#pragma once
#include "firmware/include/agent_policy.h"

namespace agent_init {

// PegLaneCalibration and PegPresetSearch accept 2 as a synonym.
inline constexpr UINT8 kPegOptionSynonym = 2;
// Largest valid entry of each per-lane table, and what a larger entry becomes.
inline constexpr UINT8 kPegMaxPreset = 9;
inline constexpr UINT8 kPegMaxHint = 6;
inline constexpr UINT8 kPegRootPortPresetFallback = 8;
inline constexpr UINT8 kPegEndpointPresetFallback = 7;
inline constexpr UINT8 kPegEndpointHintFallback = 2;

// PegLaneCalibration 2 becomes 0 (off).
void NormalizeLaneCalibration(AgentPcieConfig& c);
// PegPresetSearch 2 becomes 1 (on).
void NormalizePresetSearch(AgentPcieConfig& c);
// Every entry of the three per-lane tables (all sixteen, whatever the layout) brought into range.
void ClampLanePresetTables(AgentPcieConfig& c);

// Copies `in` over the saved block (which the caller then marks valid) and, when its SearchMode
// differs from `presetSearch` and `presetSearch` is not 1, zeroes the identifiers and lane
// presets; SearchMode, LinkDownMask and the carried bytes keep what was copied. Without `in`
// nothing is copied. Either way SearchMode ends as `presetSearch`.
void MergeSavedData(PegSavedData& block, const PegSavedData* in, UINT8 presetSearch);

}  // namespace agent_init
