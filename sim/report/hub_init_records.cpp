/*
 * Decodes two records a boot leaves behind into JSON: the traffic-class map, read through the
 * installed PPI, and the management hand-off block, rebuilt from the raw bytes of its HOB. Both
 * decoders are registered at the end of the file, which is how the report code can reach them by
 * name or GUID.
 */
#include "sim/report/hub_init_records.h"

#include <algorithm>
#include <cstring>

#include "firmware/include/dmi_tc_vc_map_ppi.h"
#include "firmware/include/guids.h"
#include "firmware/include/mgmt_init_table_hob.h"
#include "sim/hw/location.h"
#include "sim/report/records.h"
#include "firmware/include/guids.h"

namespace sim::report {

void DecodeDmiTcVcMap(const foundation::Foundation& f, nlohmann::ordered_json& out) {
  const auto* map = static_cast<const DmiTcVcMapPpi*>(f.FindPpi(guids::kDmiTcVcMapPpiGuid));
  if (map == nullptr) return;
  out["TcChannel"] = nlohmann::ordered_json::array();
  for (UINT32 channel : map->TcChannel) out["TcChannel"].push_back(channel);
  out["ChannelEnable"] = nlohmann::ordered_json::array();
  out["ChannelId"] = nlohmann::ordered_json::array();
  for (const DmiChannelEntry& c : map->Channel) {
    out["ChannelEnable"].push_back(c.ChannelEnable);
    out["ChannelId"].push_back(c.ChannelId);
  }
}

nlohmann::ordered_json DecodeMgmtInitTableHob(const std::vector<std::uint8_t>& bytes) {
  nlohmann::ordered_json out;
  // The fields ahead of Table must be present in full, while Table itself may be cut short.
  if (bytes.size() < offsetof(MgmtInitTableHob, Table)) {
    out["error"] = "shorter than its fixed fields";
    return out;
  }
  MgmtInitTableHob hob;
  // Zeroed first, so that bytes a short record does not carry read as 0 after the bounded copy.
  std::memset(&hob, 0, sizeof hob);
  std::memcpy(&hob, bytes.data(), std::min(bytes.size(), sizeof hob));
  out["TableLength"] = hob.TableLength;
  out["Mismatch"] = hob.Mismatch;
  // The header takes five bytes, four of identifier and one of row count at index 4, hence the
  // lower limit. Otherwise only the two fields above are reported.
  if (hob.Mismatch == 1 && hob.TableLength >= 5 && hob.TableLength <= kMgmtInitTableMaxBytes) {
    // The table's own header: identifier and row count; the rows stay uninterpreted bytes.
    std::uint32_t id = 0;
    std::memcpy(&id, hob.Table, 4);
    out["TableIdentifier"] = hw::Hex(id, 4);
    out["TableRows"] = hob.Table[4];
  }
  return out;
}


namespace {
const RecordDecoderRegistry::Add kMap{{20, "DmiTcVcMapPpi", DecodeDmiTcVcMap}};
const HobDecoderRegistry::Add kMgmtHob{{10, "MgmtInitTableHob", &guids::kMgmtInitTableHobGuid, DecodeMgmtInitTableHob}};
}  // namespace
}  // namespace sim::report
