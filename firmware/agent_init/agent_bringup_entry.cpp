// Entry of AgentBringup: the policy located, the configuration steps in their fixed order, the two
// notifications and the completion signal.
#include "firmware/agent_init/agent_bringup_entry.h"

#include "firmware/agent_init/agent_notify.h"
#include "firmware/agent_init/agent_steps.h"
#include "firmware/include/guids.h"
#include "firmware/platform/pei_services.h"
#include "firmware/platform/processor.h"
#include "firmware/platform/status.h"

namespace agent_init {
namespace {

constexpr UINTN kPpiEndOfList = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
constexpr UINTN kNotifyEndOfList = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

// The PPI carries no data: its presence is the signal.
constexpr EFI_PEI_PPI_DESCRIPTOR kAgentInitDonePpi = {kPpiEndOfList, &guids::kAgentInitDonePpiGuid, nullptr};
constexpr EFI_PEI_NOTIFY_DESCRIPTOR kPermanentMemoryNotify = {kNotifyEndOfList, &guids::kPermanentMemoryInstalledPpiGuid,
                                                              OnPermanentMemory};
constexpr EFI_PEI_NOTIFY_DESCRIPTOR kEndOfPeiS3Notify = {kNotifyEndOfList, &guids::kEndOfPeiPhasePpiGuid, OnEndOfPeiS3};

// Which processors a step runs on.
enum class StepOn : std::uint8_t {
  Every,
  DmiClasses,  // CpuFamily306C0 and CpuFamily40660: the DMI link speed and the graphics port
};

struct SequenceRow {
  AgentStep Step;
  StepOn On;
};

// Steps 4 to 13 of the entry, one row each, in order.
constexpr SequenceRow kSequence[] = {
    {ProgramAgentBars, StepOn::Every},       // 4
    {CreateAgentDataHob, StepOn::Every},     // 5
    {ProgramClassRegisters, StepOn::Every},  // 6
    {ConfigureDmiLinkSpeed, StepOn::DmiClasses},  // 7
    {SenseGraphicsGpio, StepOn::Every},           // 8
    {InitGraphicsPort, StepOn::DmiClasses},       // 9
    {InitIntegratedGraphics, StepOn::Every},      // 10
    {ApplyVfSettings, StepOn::Every},             // 11
    {ConfigureDmiTcVc, StepOn::Every},            // 12
    {FinishAgentInit, StepOn::Every},             // 13
};

bool RunsOn(StepOn on, std::uint32_t processorClass) {
  if (on == StepOn::Every) return true;
  return processorClass == fwlib::CpuFamily306C0 || processorClass == fwlib::CpuFamily40660;
}

}  // namespace
}  // namespace agent_init

extern "C" EFI_STATUS AgentBringupEntry(EFI_PEI_FILE_HANDLE, PeiServicesPtr services) {
  using namespace agent_init;
  const std::uint32_t processorClass = fwlib::ProcessorClass();
  // The dispatch waits for the policy, so it is there on every boot the platform builds. Should it
  // not be, no step has a configuration to program: nothing is touched and the agent is not
  // reported as initialised.
  auto* policy = static_cast<AgentPolicyPpi*>(fwlib::LocatePpiInterface(services, guids::kAgentPolicyPpiGuid));
  if (policy == nullptr) return EFI_NOT_FOUND;

  // A failed step never stops the steps after it.
  for (const SequenceRow& row : kSequence)
    if (RunsOn(row.On, processorClass)) fwlib::IgnoreStatus(row.Step(services, policy));

  // Registration and install results are not examined: nothing here could do otherwise.
  fwlib::IgnoreStatus((*services)->NotifyPpi(services, &kPermanentMemoryNotify));
  EFI_BOOT_MODE mode = 0;
  if (!EFI_ERROR((*services)->GetBootMode(services, &mode)) && mode == BOOT_ON_S3_RESUME)
    fwlib::IgnoreStatus((*services)->NotifyPpi(services, &kEndOfPeiS3Notify));
  fwlib::IgnoreStatus((*services)->InstallPpi(services, &kAgentInitDonePpi));
  return EFI_SUCCESS;
}
