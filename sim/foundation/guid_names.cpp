/*
 * Translates between GUIDs and readable text in both directions, with one fixed table behind both.
 * Lookup by GUID and parsing by name scan the same rows, so a row added there serves both at once.
 * A label falls back to the hexadecimal form when no row matches, and the parser accepts either
 * result, so a printed label can be read back to the same GUID.
 */
#include "sim/foundation/guid_names.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "firmware/include/guids.h"

namespace sim::foundation {
namespace {
struct Named {
  EFI_GUID guid;
  const char* name;
};
// Every GUID of firmware/include/guids.h, by the name the system uses for it.
const std::vector<Named>& Table() {
  // Built on the first call and kept for the rest of the program. Scans stop at the first match,
  // so if two rows shared a GUID, the earlier name would be reported.
  static const std::vector<Named> table = {
    {guids::kChangeGuardPpiGuid, "ChangeGuardPpi"},
    {guids::kStallPpiGuid, "EFI_PEI_STALL_PPI"},
    {guids::kAtaControllerPpiGuid, "AtaControllerPpi"},
    {guids::kAtaPortsPpiGuid, "AtaPortsPpi"},
    {guids::kSmmControlPpiGuid, "EFI_PEI_SMM_CONTROL_PPI"},
    {guids::kResetPpiGuid, "EFI_PEI_RESET_PPI"},
    {guids::kBoardEarlyMarkerPpiGuid, "BoardEarlyMarkerPpi"},
    {guids::kSmbusPolicyPpiGuid, "SmbusPolicyPpi"},
    {guids::kWarmResetCheckPpiGuid, "WarmResetCheckPpi"},
    {guids::kRecoveryCheckPpiGuid, "RecoveryCheckPpi"},
    {guids::kPermanentMemoryInstalledPpiGuid, "EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI"},
    {guids::kEndOfPeiPhasePpiGuid, "EFI_PEI_END_OF_PEI_PHASE_PPI"},
    {guids::kMasterBootModePpiGuid, "EFI_PEI_MASTER_BOOT_MODE_PPI"},
    {guids::kBootInRecoveryModePpiGuid, "EFI_PEI_BOOT_IN_RECOVERY_MODE_PPI"},
    {guids::kReadOnlyVariable2PpiGuid, "EFI_PEI_READ_ONLY_VARIABLE2_PPI"},
    {guids::kReadOnlyVariablePpiGuid, "EFI_PEI_READ_ONLY_VARIABLE_PPI"},
    {guids::kHubPolicyPpiGuid, "HubPolicyPpi"},
    {guids::kHubPolicyPpiAltGuid, "HubPolicyPpiAltGuid"},
    {guids::kHubInitPpiGuid, "HubInitPpi"},
    {guids::kHubInitDonePpiGuid, "HubInitDonePpi"},
    {guids::kDmiTcVcMapPpiGuid, "DmiTcVcMapPpi"},
    {guids::kHubUsbPolicyPpiGuid, "HubUsbPolicyPpi"},
    {guids::kHubResetPpiGuid, "HubResetPpi"},
    {guids::kAgentPolicyPpiGuid, "AgentPolicyPpi"},
    {guids::kAgentInitDonePpiGuid, "AgentInitDonePpi"},
    {guids::kAuxPolicyPpiGuid, "AuxPolicyPpi"},
    {guids::kPegSearchRequestPpiGuid, "PegSearchRequestPpi"},
    {guids::kSetupVariableGuid, "SetupVariableGuid"},
    {guids::kMeBiosExtensionSetupGuid, "MeBiosExtensionSetupGuid"},
    {guids::kAslBufferVariableGuid, "AslBufferVariableGuid"},
    {guids::kWarmResetVariableGuid, "WarmResetVariableGuid"},
    {guids::kHubBringupVariableGuid, "HubBringupVariableGuid"},
    {guids::kMgmtInitTableHobGuid, "MgmtInitTableHob"},
    {guids::kAgentDataHobGuid, "AgentDataHobGuid"},
  };
  return table;
}
}  // namespace

std::optional<std::string> GuidName(const EFI_GUID& guid) {
  for (const auto& n : Table())
    if (GuidEquals(n.guid, guid)) return std::string(n.name);
  return std::nullopt;
}

std::string GuidText(const EFI_GUID& g) {
  // The text takes 36 characters, 32 hex digits and 4 dashes, plus the terminating zero: 37 of the
  // 40 bytes.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// The argument of value_or is evaluated first, so the hex text is formatted even when the name is
// known.
std::string GuidLabel(const EFI_GUID& guid) { return GuidName(guid).value_or(GuidText(guid)); }

std::optional<EFI_GUID> ParseGuid(const std::string& text) {
  // Names are tried before the length check, since they can have any length. The match is exact,
  // including case.
  for (const auto& n : Table())
    if (text == n.name) return n.guid;
  unsigned d1, d2, d3, b[8];
  char tail;
  if (text.size() != 36) return std::nullopt;
  // Eleven conversions mean every field was read and nothing followed. If a field is a digit short
  // and an extra character keeps the length at 36, %c reads that character, the count becomes 12
  // and the text is refused.
  if (std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &b[7], &tail) != 11)
    return std::nullopt;
  EFI_GUID g{d1, UINT16(d2), UINT16(d3), {}};
  for (int i = 0; i < 8; ++i) g.Data4[i] = UINT8(b[i]);
  return g;
}

}  // namespace sim::foundation
