#include "firmware/board_early/variables.h"

#include "firmware/include/guids.h"
#include "firmware/platform/buffers.h"
#include "firmware/platform/pei_services.h"

namespace board_early {

VariableRead ReadVariable(PeiServicesPtr services, const CHAR16* name, const EFI_GUID& vendor, void* buffer,
                          std::uint32_t size) {
  fwlib::ZeroBuffer(buffer, size);
  const auto* variables = static_cast<const EFI_PEI_READ_ONLY_VARIABLE2_PPI*>(
      fwlib::LocatePpiInterface(services, guids::kReadOnlyVariable2PpiGuid));
  if (variables == nullptr) return {false, 0};
  UINTN length = size;
  if (EFI_ERROR(variables->GetVariable(variables, name, &vendor, nullptr, &length, buffer))) return {false, 0};
  // A service that claims more than the buffer holds did not stay inside it; keep the claim
  // within the buffer so no caller reads past it.
  return {true, length <= size ? length : size};
}

}  // namespace board_early
