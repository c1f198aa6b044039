/*
 * Finds the services table anew for each wrapper call and passes the request through, returning
 * the service's own status. LocatePpiInterface instead uses the pointer its caller supplies.
 */
#include "firmware/platform/pei_services.h"

#include "firmware/platform/register_access.h"

namespace fwlib {

PeiServicesPtr ServicesTableFromIdt() {
  // The IDT base is a physical address the processor holds: read through the primitives.
  const std::uint32_t idt = cpu::IdtBase();
  const auto candidate = reinterpret_cast<PeiServicesPtr>(reg::Mem::Read32(idt - 4));
  // Both pointer levels are tested for null before the signature is read, so the order of these
  // tests matters.
  if (candidate != nullptr && *candidate != nullptr && (*candidate)->Hdr.Signature == PEI_SERVICES_SIGNATURE)
    return candidate;
  return reinterpret_cast<PeiServicesPtr>(cpu::Mm7Low());
}

EFI_STATUS LocatePpiWrapper(const EFI_GUID* guid, UINTN instance, EFI_PEI_PPI_DESCRIPTOR** descriptor,
                            void** ppi) {
  PeiServicesPtr s = ServicesTableFromIdt();
  // s points to a pointer to the table, hence the double dereference; the service receives s
  // itself.
  return (*s)->LocatePpi(s, guid, instance, descriptor, ppi);
}

EFI_STATUS NotifyPpiWrapper(const EFI_PEI_NOTIFY_DESCRIPTOR* notifyList) {
  PeiServicesPtr s = ServicesTableFromIdt();
  return (*s)->NotifyPpi(s, notifyList);
}

EFI_STATUS GetBootModeWrapper(EFI_BOOT_MODE* bootMode) {
  PeiServicesPtr s = ServicesTableFromIdt();
  return (*s)->GetBootMode(s, bootMode);
}

void* LocatePpiInterface(PeiServicesPtr services, const EFI_GUID& guid) {
  void* ppi = nullptr;
  // Any error status, not only a missing PPI, becomes null.
  if (EFI_ERROR((*services)->LocatePpi(services, &guid, 0, nullptr, &ppi))) return nullptr;
  return ppi;
}

}  // namespace fwlib
