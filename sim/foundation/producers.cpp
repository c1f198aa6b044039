#include "sim/foundation/agent_policy_model.h"
#include "sim/foundation/aux_policy_model.h"
#include "sim/foundation/change_guard_model.h"
#include "sim/foundation/hub_reset_model.h"
#include "sim/foundation/producer.h"
#include "sim/foundation/usb_policy_model.h"
#include "sim/foundation/variable_services.h"
#include "sim/foundation/warm_reset_check.h"

namespace sim::foundation {

ProducerList BuildProducers(const board::BoardNode& producers) {
  ProducerList list;
  list.push_back(std::make_unique<VariableServices>(producers.Child("variables")));
  list.push_back(std::make_unique<ChangeGuardModel>(producers.Child("change_guard")));
  list.push_back(std::make_unique<WarmResetCheckModel>(producers.Child("warm_reset_check")));
  list.push_back(std::make_unique<HubResetModel>(producers.Child("hub_reset")));
  list.push_back(std::make_unique<UsbPolicyModel>(producers.Child("usb_policy")));
  list.push_back(std::make_unique<AgentPolicyModel>(producers.Child("agent_policy")));
  list.push_back(std::make_unique<AuxPolicyModel>(producers.Child("aux_policy")));
  return list;
}

std::vector<ModuleSpec> ProducerModules(ProducerList& producers) {
  std::vector<ModuleSpec> modules;
  for (auto& p : producers) {
    Producer* raw = p.get();
    modules.push_back({raw->Name(),
                       [raw](EFI_PEI_FILE_HANDLE, PeiServicesPtr s) {
                         raw->Start(*Foundation::From(s));
                         return EFI_SUCCESS;
                       },
                       raw->Depends(), raw->NeedsMemory()});
  }
  return modules;
}

}  // namespace sim::foundation
