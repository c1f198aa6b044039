// The read-only variable services of both generations over one store: the newer PPI (This
// first) and the older one (services pointer first). GetVariable follows the PI contract: a size
// too small for the data answers EFI_BUFFER_TOO_SMALL with the needed size and copies nothing.
#pragma once
#include <string>
#include <vector>

#include "firmware/include/pi_ppis.h"
#include "sim/foundation/producer.h"

namespace sim::foundation {

struct Variable {
  std::u16string name;
  EFI_GUID guid;
  UINT32 attributes = 0x7;  // non-volatile, boot-service and runtime access
  std::vector<std::uint8_t> data;
  EFI_STATUS forcedStatus = EFI_SUCCESS;  // a board can make a read fail
};

struct VariableRead {
  std::string name;
  EFI_GUID guid;
  UINTN askedSize;
  UINTN returnedSize;
  EFI_STATUS status;
  std::string by;
  std::uint64_t atNs;
};

// The most a board's variable may hold. The firmware's own variables are a few hundred bytes;
// the bound keeps a mistyped `size` from allocating gigabytes on every boot.
inline constexpr std::size_t kMaxVariableBytes = 64 * 1024;

class VariableServices : public Producer {
 public:
  explicit VariableServices(const board::BoardNode& node);
  std::string Name() const override { return "variable-services"; }
  void Log(nlohmann::ordered_json& producers) const override;
  void Start(Foundation& f) override;

  EFI_STATUS GetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size, void* data);
  const std::vector<VariableRead>& Reads() const { return reads_; }
  const std::vector<Variable>& Store() const { return store_; }
  static VariableServices* Of(const EFI_PEI_READ_ONLY_VARIABLE2_PPI* ppi);
  static VariableServices* Of(const EFI_PEI_READ_ONLY_VARIABLE_PPI* ppi);

 private:
  // Each interface record sits first in a box that leads back to the producer.
  struct V2Box {
    EFI_PEI_READ_ONLY_VARIABLE2_PPI ppi;
    VariableServices* owner;
  };
  struct V1Box {
    EFI_PEI_READ_ONLY_VARIABLE_PPI ppi;
    VariableServices* owner;
  };
  V2Box v2_{};
  V1Box v1_{};
  EFI_PEI_PPI_DESCRIPTOR descriptors_[2]{};
  bool present2_ = true, present1_ = true;
  std::vector<Variable> store_;
  std::vector<VariableRead> reads_;
  Foundation* foundation_ = nullptr;
};

std::string Narrow(const std::u16string& s);

}  // namespace sim::foundation
