/*
 * Fills one data block in two passes: creation clears it and sets the name, hand-off and auxiliary
 * fields, then a separate copy adds the GPIO fields. Creation must come first, since its clearing
 * would erase the GPIO fields.
 */
#include "firmware/agent_init/agent_data_fill.h"

#include "firmware/agent_init/gpio_sense_rules.h"
#include "firmware/include/agent_policy_revision.h"
#include "firmware/include/guids.h"
#include "firmware/platform/buffers.h"

namespace agent_init {

UINT8 AuxPolicyByteOf(const AuxPolicyPpi* aux) {
  if (aux == nullptr || aux->Flags == nullptr || (*aux->Flags & kAuxPolicyFlagCopyByte) == 0) return 0;
  // Record points to a pointer, so both levels are checked before the byte is read.
  if (aux->Record == nullptr || *aux->Record == nullptr) return 0;
  return (*aux->Record)->AuxPolicyByte;
}

void FillNewAgentDataBlock(AgentDataHob& block, const AgentPolicyPpi& policy, const AuxPolicyPpi* aux) {
  auto* bytes = reinterpret_cast<UINT8*>(&block);
  // The generic header is left out because HOB creation has already set its type and length, and
  // the length is read again after this fill.
  fwlib::ZeroBuffer(bytes + sizeof(EFI_HOB_GENERIC_HEADER), sizeof(AgentDataHob) - sizeof(EFI_HOB_GENERIC_HEADER));
  fwlib::CopyBuffer(bytes + offsetof(AgentDataHob, Header.Name), &guids::kAgentDataHobGuid, sizeof(EFI_GUID));
  if (const AgentPcieConfig* pcie = policy.PcieConfig) {
    block.HandOffWord = AgentHandOffWord(policy.Revision, *pcie);
    block.HandOffByte = AgentHandOffByte(policy.Revision, *pcie);
  }
  block.AuxMarker = kAgentDataAuxMarker;
  block.AuxPolicyByte = AuxPolicyByteOf(aux);
}

void CopyGpioConfigToBlock(AgentDataHob& block, const AgentPolicyPpi& policy) {
  const AgentPlatformData* platform = policy.PlatformData;
  const AgentGpioConfig* gpio = policy.GpioConfig;
  block.GpioGatedMode = platform ? platform->GpioGatedMode : 0;
  block.HandOffByte2 = platform ? platform->HandOffByte2 : 0;
  block.GpioMode = gpio ? gpio->Mode : 0;
  // In any other mode PackedGpio is not touched and keeps the zeros from creation.
  if (gpio == nullptr || gpio->Mode != kAgentGpioModeUsed) return;
  const AgentGpioDescriptor* descriptors[4] = {gpio->GpioA, gpio->GpioB, gpio->GpioC, gpio->GpioD};
  for (UINT32 i = 0; i < 4; ++i) block.PackedGpio[i] = descriptors[i] ? PackGpioDescriptor(*descriptors[i]) : 0;
}

}  // namespace agent_init
