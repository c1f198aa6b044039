// HubResetPpi as an outside producer: present or absent. A call records its reset type, who made
// it and when, and ends the boot as a platform reset (type 3 warm, 4 cold, 5 global: cold with
// the embedded controller's help; any other type is taken as cold). A board can make the call
// return instead, to exercise callers that go on after it.
#pragma once
#include <vector>

#include "firmware/include/hub_reset_ppi.h"
#include "sim/foundation/producer.h"

namespace sim::foundation {

struct HubResetCall {
  UINT32 type;
  std::string by;
  std::uint64_t atNs;
};

class HubResetModel : public Producer {
 public:
  explicit HubResetModel(const board::BoardNode& node);
  std::string Name() const override { return "hub-reset"; }
  void Log(nlohmann::ordered_json& producers) const override;
  void Start(Foundation& f) override;
  const std::vector<HubResetCall>& Calls() const { return calls_; }

  static const char* TypeName(UINT32 type);

 private:
  struct Box {
    HubResetPpi ppi;  // first: the interface pointer leads back to the box
    HubResetModel* owner;
  };
  static EFI_STATUS Reset(const HubResetPpi* self, UINT32 type);

  bool present_, returns_;
  Box box_{};
  EFI_PEI_PPI_DESCRIPTOR descriptor_{};
  std::vector<HubResetCall> calls_;
  Foundation* foundation_ = nullptr;
};

}  // namespace sim::foundation
