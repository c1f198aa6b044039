// CreateAgentDataHob: the agent data block, made once per boot before any other step writes it.
//
// The fresh HOB holds whatever the Foundation left in it. The block is zeroed whole before any
// field is written, the bytes no step ever writes included (between the fields, and the packed
// descriptors when the GPIO mode is not 1), and so is the tail a Foundation may add when it rounds
// the HOB's length up to a multiple of 8: the later phase never reads leftovers.
#include "firmware/agent_init/agent_data_fill.h"
#include "firmware/agent_init/agent_steps.h"
#include "firmware/include/guids.h"
#include "firmware/platform/buffers.h"
#include "firmware/platform/pei_services.h"

namespace agent_init {

EFI_STATUS CreateAgentDataHob(PeiServicesPtr services, AgentPolicyPpi* policy) {
  void* hob = nullptr;
  const EFI_STATUS status = (*services)->CreateHob(services, EFI_HOB_TYPE_GUID_EXTENSION, kAgentDataHobLength, &hob);
  if (EFI_ERROR(status) || hob == nullptr) return EFI_OUT_OF_RESOURCES;
  // Absent, AuxPolicyPpi (or a null pointer inside it) leaves AuxPolicyByte 0.
  const auto* aux = static_cast<const AuxPolicyPpi*>(fwlib::LocatePpiInterface(services, guids::kAuxPolicyPpiGuid));
  auto* block = static_cast<AgentDataHob*>(hob);
  FillNewAgentDataBlock(*block, *policy, aux);
  const std::uint16_t length = block->Header.Header.HobLength;
  if (length > sizeof(AgentDataHob))
    fwlib::ZeroBuffer(reinterpret_cast<std::uint8_t*>(block) + sizeof(AgentDataHob), length - sizeof(AgentDataHob));
  return EFI_SUCCESS;
}

}  // namespace agent_init
