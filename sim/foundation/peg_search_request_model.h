// PegSearchRequestPpi as an outside producer: absent, or present and answering every call with
// the board's byte (0: no new search demanded; nonzero: a new search). Each call is logged with
// who made it, when, and the argument it passed in the middle (the firmware passes 0).
//
// Board section "producers"/"search_request": "present" (false), "answer" (0).
#pragma once
#include <vector>

#include "firmware/include/peg_search_request_ppi.h"
#include "sim/foundation/producer.h"

namespace sim::foundation {

struct SearchRequestCall {
  std::string by;
  std::uint64_t atNs;
  UINT32 reserved;
  bool nullByte;  // the byte's address was 0: nothing written
};

class PegSearchRequestModel : public Producer {
 public:
  explicit PegSearchRequestModel(const board::BoardNode& node);
  std::string Name() const override { return "search-request"; }
  void Start(Foundation& f) override;
  void Log(nlohmann::ordered_json& producers) const override;
  const std::vector<SearchRequestCall>& Calls() const { return calls_; }

 private:
  // The model answering through the interface's address: the PPI record leads the box.
  struct Box {
    PegSearchRequestPpi ppi;
    PegSearchRequestModel* owner;
  };
  static EFI_STATUS Request(PeiServicesPtr services, UINT32 reserved, UINT8* force);

  bool present_;
  UINT8 answer_;
  Box box_{};
  EFI_PEI_PPI_DESCRIPTOR descriptor_{};
  std::vector<SearchRequestCall> calls_;
  Foundation* foundation_ = nullptr;
};

}  // namespace sim::foundation
