// Which AgentPolicyPpi fields a record's Revision carries. A record of an older revision is
// shorter in meaning, not in layout: the bytes of a later field are there but hold whatever an
// older producer left in them, so a reader checks the gate and uses the stated fallback instead.
#pragma once
#include "firmware/include/agent_policy.h"

// The first revision that carries each gated field.
inline constexpr UINT8 kAgentRevisionHandOff = 2;        // PcieConfig.HandOffByte, HandOffWord
inline constexpr UINT8 kAgentRevisionSavedData = 2;      // PcieConfig.PegSavedDataIn, PegForceSearch
inline constexpr UINT8 kAgentRevisionSlotReset = 3;      // PcieConfig.PegSlotReset
inline constexpr UINT8 kAgentRevisionErrorThreshold = 3; // PcieConfig.PegSearchErrorThreshold
inline constexpr UINT8 kAgentRevisionSelectedLane = 3;   // PcieConfig.PegSelectedLaneEnable, PegSelectedLane
inline constexpr UINT8 kAgentRevisionBundleSetting = 3;  // PcieConfig.PegBundleSetting
inline constexpr UINT8 kAgentRevisionPowerDown = 8;      // PcieConfig.PegPowerDownBundles
inline constexpr UINT8 kAgentRevisionControlBit = 11;    // PcieConfig.PegSetControlBit
inline constexpr UINT8 kAgentRevisionIgdExtra = 12;      // GraphicsConfig.IgdExtraControl

constexpr bool AgentRevisionHasHandOff(UINT8 revision) { return revision >= kAgentRevisionHandOff; }
constexpr bool AgentRevisionHasSavedData(UINT8 revision) { return revision >= kAgentRevisionSavedData; }
constexpr bool AgentRevisionHasSlotReset(UINT8 revision) { return revision >= kAgentRevisionSlotReset; }
constexpr bool AgentRevisionHasErrorThreshold(UINT8 revision) { return revision >= kAgentRevisionErrorThreshold; }
constexpr bool AgentRevisionHasSelectedLane(UINT8 revision) { return revision >= kAgentRevisionSelectedLane; }
constexpr bool AgentRevisionHasBundleSetting(UINT8 revision) { return revision >= kAgentRevisionBundleSetting; }
constexpr bool AgentRevisionHasPowerDown(UINT8 revision) { return revision >= kAgentRevisionPowerDown; }
constexpr bool AgentRevisionHasControlBit(UINT8 revision) { return revision >= kAgentRevisionControlBit; }
constexpr bool AgentRevisionHasIgdExtra(UINT8 revision) { return revision >= kAgentRevisionIgdExtra; }

// What a reader uses in place of a field its revision does not carry (or, for the threshold, in
// place of the value 0).
inline constexpr UINT16 kPegDefaultErrorThreshold = 4;
inline constexpr UINT8 kPegDefaultBundleSetting = 8;
inline constexpr UINT8 kPegDefaultPowerDownBundles = kPegPowerDownAuto;

// The values the graphics-port code works with, each behind its gate.
constexpr UINT16 PegErrorThreshold(UINT8 revision, const AgentPcieConfig& c) {
  if (!AgentRevisionHasErrorThreshold(revision) || c.PegSearchErrorThreshold == 0) return kPegDefaultErrorThreshold;
  return c.PegSearchErrorThreshold;
}
// Only the low four bits reach the bundle register.
constexpr UINT8 PegBundleValue(UINT8 revision, const AgentPcieConfig& c, UINT32 bundle) {
  return AgentRevisionHasBundleSetting(revision) ? UINT8(c.PegBundleSetting[bundle] & 0xF) : kPegDefaultBundleSetting;
}
constexpr UINT8 PegPowerDownRequest(UINT8 revision, const AgentPcieConfig& c, UINT32 port) {
  return AgentRevisionHasPowerDown(revision) ? c.PegPowerDownBundles[port] : kPegDefaultPowerDownBundles;
}
// Null when the revision has no saved-data pointer.
constexpr const PegSavedData* PegSavedDataSource(UINT8 revision, const AgentPcieConfig& c) {
  return AgentRevisionHasSavedData(revision) ? c.PegSavedDataIn : nullptr;
}
constexpr bool PegForceSearchSet(UINT8 revision, const AgentPcieConfig& c) {
  return AgentRevisionHasSavedData(revision) && c.PegForceSearch == 1;
}
// Null when the revision has no slot-reset record.
constexpr const PegSlotResetControl* PegSlotResetSource(UINT8 revision, const AgentPcieConfig& c) {
  return AgentRevisionHasSlotReset(revision) ? c.PegSlotReset : nullptr;
}
constexpr bool PegSelectedLaneSet(UINT8 revision, const AgentPcieConfig& c) {
  return AgentRevisionHasSelectedLane(revision) && c.PegSelectedLaneEnable == 1;
}
constexpr bool PegControlBitSet(UINT8 revision, const AgentPcieConfig& c) {
  return AgentRevisionHasControlBit(revision) && c.PegSetControlBit == 1;
}
constexpr bool IgdExtraControlSet(UINT8 revision, const AgentGraphicsConfig& g) {
  return AgentRevisionHasIgdExtra(revision) && g.IgdExtraControl == 1;
}
// The hand-off values copied into the agent data block: 0 below their revision.
constexpr UINT8 AgentHandOffByte(UINT8 revision, const AgentPcieConfig& c) {
  return AgentRevisionHasHandOff(revision) ? c.HandOffByte : 0;
}
constexpr UINT16 AgentHandOffWord(UINT8 revision, const AgentPcieConfig& c) {
  return AgentRevisionHasHandOff(revision) ? c.HandOffWord : 0;
}
