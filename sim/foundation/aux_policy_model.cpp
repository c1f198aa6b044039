/*
 * Publishes a small policy interface whose contents come from a board section. The constructor
 * reads and checks the values; Start builds four separate zeroed pool records, links them, and
 * installs the result. The board can leave any of the three links null.
 */
#include "sim/foundation/aux_policy_model.h"

#include <cstring>

#include "firmware/include/guids.h"

namespace sim::foundation {
namespace {

void* Zeroed(Foundation& f, std::uint32_t size) {
  void* p = nullptr;
  if (EFI_ERROR(f.AllocatePool(size, &p)) || p == nullptr) return nullptr;
  std::memset(p, 0, size);
  return p;
}

}  // namespace

AuxPolicyModel::AuxPolicyModel(const board::BoardNode& node)
    : present_(node.Bool("present", true)), flags_(node.Num<UINT8>("Flags", kAuxPolicyFlagCopyByte)),
      byte_(node.Num<UINT8>("AuxPolicyByte", 0x01)) {
  for (const auto& item : node.Items("null_pointers")) {
    const std::string name = item.AsString();
    if (name != "Flags" && name != "Record" && name != "Record.Record")
      item.Fail("", "no pointer \"" + name + "\" in AuxPolicyPpi (have: Flags, Record, Record.Record)");
    nullPointers_.insert(name);
  }
}

void AuxPolicyModel::Start(Foundation& f) {
  installed_ = nullptr;
  if (!present_) return;
  auto* ppi = static_cast<AuxPolicyPpi*>(Zeroed(f, sizeof(AuxPolicyPpi)));
  auto* flags = static_cast<UINT8*>(Zeroed(f, 1));
  auto* record = static_cast<AuxPolicyRecord*>(Zeroed(f, sizeof(AuxPolicyRecord)));
  // All four are allocated even when a link will be null, so null_pointers changes the links but
  // not the pool addresses.
  auto* recordPointer = static_cast<AuxPolicyRecord**>(Zeroed(f, sizeof(AuxPolicyRecord*)));
  if (!ppi || !flags || !record || !recordPointer) return;  // a pool too small: not installed
  *flags = flags_;
  record->AuxPolicyByte = byte_;
  *recordPointer = nullPointers_.count("Record.Record") ? nullptr : record;
  ppi->Flags = nullPointers_.count("Flags") ? nullptr : flags;
  ppi->Record = nullPointers_.count("Record") ? nullptr : recordPointer;
  // Kept in a member because the Foundation stores its address; installed_ is set before
  // InstallPpi, which may run notify callbacks.
  descriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kAuxPolicyPpiGuid, ppi};
  installed_ = ppi;
  f.InstallPpi(&descriptor_);
}

namespace {
const ProducerRegistry::Add kRegistered{
    {70, "aux_policy", [](const board::BoardNode& n) { return std::make_unique<AuxPolicyModel>(n); }}};
}  // namespace

}  // namespace sim::foundation
