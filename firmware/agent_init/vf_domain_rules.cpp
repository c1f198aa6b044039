/*
 * Three decisions meant to be taken in turn for one domain: whether it qualifies, which record the
 * policy asks for, and whether that record differs from the one read back. They depend only on
 * their arguments.
 */
#include "firmware/agent_init/vf_domain_rules.h"

#include "firmware/platform/buffers.h"

namespace agent_init {

bool VfDomainTakesPart(const VfCapabilities& caps, UINT8 completionCode) {
  return completionCode == 0 && (caps.CapBit8 != 0 || caps.CapBit9 != 0 || caps.CapBit10 != 0);
}

VfSettings VfWantedSettings(const AgentVfConfig& policy, UINT8 domain) {
  VfSettings s{};
  s.Domain = domain;
  switch (domain) {
    case kVfDomainWithRatio:
      s.MaxRatio = policy.Domain1MaxRatio;
      s.VoltageMode = policy.Domain1VoltageMode;
      s.TargetVoltage = policy.Domain1VoltageMode != 0 ? policy.Domain1VoltageMode1 : policy.Domain1VoltageMode0;
      s.VoltageOffset = policy.Domain1VoltageOffset;
      break;
    case 3: s.VoltageOffset = policy.Domain3VoltageOffset; break;
    case 4: s.VoltageOffset = policy.Domain4VoltageOffset; break;
    case 5: s.VoltageOffset = policy.Domain5VoltageOffset; break;
    // An unlisted domain is no error: it gets a record that is zero apart from Domain.
    default: break;
  }
  return s;
}

bool VfSettingsChanged(const VfSettings& wanted, const VfSettings& current) {
  // The wanted record has zero ratio, mode and target here, so comparing those with the values
  // read back would report changes the policy never asked for.
  if (wanted.Domain != kVfDomainWithRatio) return wanted.VoltageOffset != current.VoltageOffset;
  // Every byte of the record, the unused one included (both sides build it as 0).
  return fwlib::CompareBuffer(&wanted, &current, sizeof(VfSettings)) != 0;
}

}  // namespace agent_init
