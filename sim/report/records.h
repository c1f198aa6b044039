// Decoded content of the records the modules leave behind (policies as installed, maps as they
// stand at the end of PEI), by dotted field names. Each decoder reads one PPI's interface record.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/foundation/foundation.h"
#include "sim/support/registry.h"

namespace sim::report {

nlohmann::ordered_json DecodeRecords(const foundation::Foundation& f);

// A decoder of a record a PPI publishes, registered from its own file; `name` is its key under
// "records".
struct RecordDecoder {
  int order;
  const char* name;
  // Fills `out` from the running boot's Foundation; leaves it null when the record is absent.
  std::function<void(const foundation::Foundation&, nlohmann::ordered_json& out)> decode;
};
using RecordDecoderRegistry = Registry<RecordDecoder>;

// A decoder of a GUID-extension HOB, registered from its own file.
struct HobDecoder {
  int order;
  const char* name;
  const EFI_GUID* guid;
  std::function<nlohmann::ordered_json(const std::vector<std::uint8_t>& bytes)> decode;
};
using HobDecoderRegistry = Registry<HobDecoder>;

// The fields of a GUID-extension HOB the reports know, from its bytes (header included); null
// for a HOB nobody decodes.
nlohmann::ordered_json DecodeHob(const EFI_GUID& name, const std::vector<std::uint8_t>& bytes);

}  // namespace sim::report
