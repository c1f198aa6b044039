// The warm-reset check as an outside producer: a PPI with no members whose arrival tells the
// board module to look for a warm reset requested during an S3 resume. Present or absent, and
// installed before the firmware modules or once permanent memory is installed.
#pragma once
#include "sim/foundation/producer.h"

namespace sim::foundation {

class WarmResetCheckModel : public Producer {
 public:
  explicit WarmResetCheckModel(const board::BoardNode& node)
      : present_(node.Bool("present", false)), afterMemory_(node.Bool("after_memory", true)) {}
  std::string Name() const override { return "warm-reset-check"; }
  void Start(Foundation& f) override;
  bool NeedsMemory() const override { return afterMemory_; }

 private:
  bool present_, afterMemory_;
  UINT32 interface_ = 0;  // the PPI carries nothing; consumers only wait for it
  EFI_PEI_PPI_DESCRIPTOR descriptor_{};
};

}  // namespace sim::foundation
