/*
 * Runs each registered record decoder and files its result under the decoder's name, or hands a
 * HOB's bytes to the first decoder whose GUID matches.
 */
#include "sim/report/records.h"

namespace sim::report {

nlohmann::ordered_json DecodeRecords(const foundation::Foundation& f) {
  nlohmann::ordered_json records = nlohmann::ordered_json::object();
  for (const auto& d : RecordDecoderRegistry::Entries()) {
    // A fresh null for each decoder, so one that leaves it untouched adds no key.
    nlohmann::ordered_json out;
    d.decode(f, out);
    if (!out.is_null()) records[d.name] = std::move(out);
  }
  return records;
}

nlohmann::ordered_json DecodeHob(const EFI_GUID& name, const std::vector<std::uint8_t>& bytes) {
  for (const auto& d : HobDecoderRegistry::Entries())
    if (GuidEquals(name, *d.guid)) return d.decode(bytes);
  return nullptr;
}

}  // namespace sim::report
