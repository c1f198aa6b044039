/*
 * Builds the configured producers and wraps each one as a module whose entry point calls Start
 * with the Foundation found from the services pointer.
 */
#include "sim/foundation/producer.h"

namespace sim::foundation {

ProducerList BuildProducers(const board::BoardNode& producers) {
  ProducerList list;
  for (const auto& kind : ProducerRegistry::Entries()) list.push_back(kind.make(producers.Child(kind.name)));
  return list;
}

std::vector<ModuleSpec> ProducerModules(ProducerList& producers) {
  std::vector<ModuleSpec> modules;
  for (auto& p : producers) {
    // The entry point captures this bare pointer, so the ProducerList must outlive the returned
    // modules.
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
