#include "sim/report/records.h"

#include <functional>
#include <vector>

#include "sim/report/agent_policy_record.h"
#include "sim/report/hub_policy_record.h"
#include "firmware/include/guids.h"
#include "sim/report/hub_init_records.h"

namespace sim::report {
namespace {

struct RecordDecoder {
  const char* name;  // the key under "records"
  // Fills `out` from the running boot's Foundation; leaves it null when the record is absent.
  std::function<void(const foundation::Foundation&, nlohmann::ordered_json& out)> decode;
};

// One row per record the reports decode.
std::vector<RecordDecoder> Decoders() {
  return {
      {"HubPolicyPpi", DecodeHubPolicy},
      {"DmiTcVcMapPpi", DecodeDmiTcVcMap},
      {"AgentPolicyPpi", DecodeAgentPolicy},
  };
}

}  // namespace

nlohmann::ordered_json DecodeRecords(const foundation::Foundation& f) {
  nlohmann::ordered_json records = nlohmann::ordered_json::object();
  for (const auto& d : Decoders()) {
    nlohmann::ordered_json out;
    d.decode(f, out);
    if (!out.is_null()) records[d.name] = std::move(out);
  }
  return records;
}

nlohmann::ordered_json DecodeHob(const EFI_GUID& name, const std::vector<std::uint8_t>& bytes) {
  if (GuidEquals(name, guids::kMgmtInitTableHobGuid)) return DecodeMgmtInitTableHob(bytes);
  if (GuidEquals(name, guids::kAgentDataHobGuid)) return DecodeAgentDataHob(bytes);
  return nullptr;
}

}  // namespace sim::report
