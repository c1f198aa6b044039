/*
 * Installs a PPI that is a bare signal: its interface pointer leads to a zero word inside the
 * model, which must therefore stay alive while the PPI is installed.
 */
#include "sim/foundation/warm_reset_check.h"

#include "firmware/include/guids.h"

namespace sim::foundation {

void WarmResetCheckModel::Start(Foundation& f) {
  if (!present_) return;
  descriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kWarmResetCheckPpiGuid, &interface_};
  f.InstallPpi(&descriptor_);
}


namespace {
const ProducerRegistry::Add kRegistered{
    {30, "warm_reset_check", [](const board::BoardNode& n) { return std::make_unique<WarmResetCheckModel>(n); }}};
}  // namespace
}  // namespace sim::foundation
