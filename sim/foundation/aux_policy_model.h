// AuxPolicyPpi as an outside producer: present or absent, its flags byte and the one byte of its
// platform record that the agent module may copy. The interface, the flags byte, the record and
// the pointer to the record are each a PEI pool allocation, as the platform's module would make
// them; bytes of the record other than the copied one are 0.
//
// Board section "producers"/"aux_policy": "present" (true), "Flags" (0x10: the copy flag set),
// "AuxPolicyByte" (the record's byte at 0x301, 0x01), "null_pointers" (any of "Flags",
// "Record", "Record.Record": the interface's flags pointer, its record-pointer pointer, or the
// record pointer it leads to).
#pragma once
#include <set>
#include <string>

#include "firmware/include/aux_policy_ppi.h"
#include "sim/foundation/producer.h"

namespace sim::foundation {

class AuxPolicyModel : public Producer {
 public:
  explicit AuxPolicyModel(const board::BoardNode& node);
  std::string Name() const override { return "aux-policy"; }
  void Start(Foundation& f) override;
  const AuxPolicyPpi* Installed() const { return installed_; }

 private:
  bool present_;
  UINT8 flags_, byte_;
  std::set<std::string> nullPointers_;
  EFI_PEI_PPI_DESCRIPTOR descriptor_{};
  const AuxPolicyPpi* installed_ = nullptr;
};

}  // namespace sim::foundation
