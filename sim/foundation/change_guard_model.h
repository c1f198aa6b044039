// The change-guard service as an outside producer: present or absent, and a record of every
// member call (which member, its argument, who called, when).
#pragma once
#include <vector>

#include "firmware/include/change_guard_ppi.h"
#include "sim/foundation/producer.h"

namespace sim::foundation {

struct ChangeGuardCall {
  int member;
  UINT32 argument;  // member 0 only
  std::string by;
  std::uint64_t atNs;
};

class ChangeGuardModel : public Producer {
 public:
  explicit ChangeGuardModel(const board::BoardNode& node) : present_(node.Bool("present", true)) {}
  ~ChangeGuardModel() override;
  std::string Name() const override { return "change-guard"; }
  void Log(nlohmann::ordered_json& producers) const override;
  void Start(Foundation& f) override;
  const std::vector<ChangeGuardCall>& Calls() const { return calls_; }

 private:
  static void Record(int member, UINT32 arg);
  static void Member0(UINT32 value) { Record(0, value); }
  static void Member1() { Record(1, 0); }
  static void Member2() { Record(2, 0); }
  static void Member3() { Record(3, 0); }

  bool present_;
  ChangeGuardPpi ppi_{};
  EFI_PEI_PPI_DESCRIPTOR descriptor_{};
  std::vector<ChangeGuardCall> calls_;
  Foundation* foundation_ = nullptr;
};

}  // namespace sim::foundation
