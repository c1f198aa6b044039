/*
 * Turns boot outcomes into JSON for other programs to read. RunJson collects one BootJson object
 * per boot, while WriteTraceLines streams the trace separately, one compact object per line, each
 * tagged with its boot. Times are converted from nanoseconds to microseconds counted from the
 * start of their own boot, and keys keep the order in which they are added here.
 */
#include "sim/report/report.h"
#include "sim/report/expired_waits.h"

#include <cstdio>

namespace sim::report {

using nlohmann::ordered_json;

// A value outside the cases leaves the switch and reads "unknown"; BootJson writes the number
// beside the name, so it is not lost.
std::string BootModeName(EFI_BOOT_MODE mode) {
  switch (mode) {
    case BOOT_WITH_FULL_CONFIGURATION: return "full configuration";
    case BOOT_WITH_MINIMAL_CONFIGURATION: return "minimal configuration";
    case BOOT_ASSUMING_NO_CONFIGURATION_CHANGES: return "no configuration changes";
    case BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS: return "full configuration plus diagnostics";
    case BOOT_WITH_DEFAULT_SETTINGS: return "default settings";
    case BOOT_ON_S4_RESUME: return "S4 resume";
    case BOOT_ON_S5_RESUME: return "S5 resume";
    case BOOT_WITH_MFG_MODE_SETTINGS: return "manufacturing settings";
    case BOOT_ON_S2_RESUME: return "S2 resume";
    case BOOT_ON_S3_RESUME: return "S3 resume";
    case BOOT_ON_FLASH_UPDATE: return "flash update";
    case BOOT_IN_RECOVERY_MODE: return "recovery";
  }
  return "unknown";
}

// Two digits per byte, high half first, with no separators: 0x3F 0x0A gives "3f0a", and no bytes
// give an empty string.
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  static const char* kDigits = "0123456789abcdef";
  for (auto b : bytes) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

// Divides as double to keep the fraction: 1500 ns gives 1.5. The argument is unsigned, so a caller
// must not subtract a boot start that is later than the time itself.
static double Us(std::uint64_t ns) { return double(ns) / 1000.0; }

ordered_json BootJson(const session::BootOutcome& b) {
  ordered_json j;
  j["boot"] = b.index;
  j["end"] = hw::EndReasonName(b.end);
  j["end_detail"] = b.endDetail;
  j["boot_mode"] = hw::Hex(b.bootMode, 1);
  j["boot_mode_name"] = BootModeName(b.bootMode);
  j["virtual_time_us"] = Us(b.endNs - b.startNs);
  // Adding a key to `j` may move its members, so each array reference in this function is filled
  // completely before the next key is added.
  auto& sc = j["status_codes"] = ordered_json::array();
  for (const auto& s : b.statusCodes)
    sc.push_back({{"type", hw::Hex(s.type, 4)}, {"value", hw::Hex(s.value, 4)}, {"by", s.by}, {"at_us", Us(s.atNs - b.startNs)}});
  j["waits_ran_out"] = ExpiredWaitsJson(b.statusCodes, b.startNs);
  auto& pc = j["post_codes"] = ordered_json::array();
  for (const auto& p : b.postCodes) pc.push_back({{"value", hw::Hex(p.value, 1)}, {"at_us", Us(p.atNs - b.startNs)}});
  auto& modules = j["modules"] = ordered_json::array();
  for (const auto& d : b.dispatched) {
    // A module that did not run has only these two keys; its status and times would mean nothing.
    ordered_json m = {{"name", d.name}, {"ran", d.ran}};
    if (d.ran) {
      m["returned"] = d.returned;
      // Null when the module was entered but did not return, which keeps it apart from a real
      // status of zero.
      m["status"] = d.returned ? ordered_json(hw::Hex(d.status, 4)) : ordered_json(nullptr);
      m["start_us"] = Us(d.startNs - b.startNs);
      m["end_us"] = Us(d.endNs - b.startNs);
    }
    modules.push_back(std::move(m));
  }
  auto& ppis = j["ppis"] = ordered_json::array();
  for (const auto& p : b.ppis)
    ppis.push_back({{"guid", foundation::GuidText(p.guid)}, {"name", p.name}, {"by", p.by}, {"at_us", Us(p.atNs - b.startNs)}});
  auto& hobs = j["hobs"] = ordered_json::array();
  for (const auto& h : b.hobs) {
    ordered_json o;
    o["type"] = h.type;
    o["guid"] = h.hasGuid ? ordered_json(foundation::GuidText(h.guid)) : ordered_json(nullptr);
    o["name"] = h.name;
    o["length"] = h.bytes.size();
    // Left out when the HOB has no decoded form; the raw bytes below are written either way.
    if (!h.decoded.is_null()) o["decoded"] = h.decoded;
    o["data"] = HexBytes(h.bytes);
    hobs.push_back(std::move(o));
  }
  auto& writes = j["writes"] = ordered_json::array();
  // The value is null when the location has no final value; otherwise its hex follows the
  // location's width.
  for (const auto& w : b.written)
    writes.push_back({{"loc", hw::FormatLocation(w.loc)},
                      {"value", w.finalValue ? ordered_json(hw::Hex(*w.finalValue, w.loc.width)) : ordered_json(nullptr)},
                      {"count", w.writes}});
  j["reads"] = b.reads;
  // Named apart from "writes", which is the list of locations; this is the boot's count of
  // accesses.
  j["writes_count"] = b.writes;
  j["unclaimed"] = b.unclaimed;
  j["device_errors"] = b.deviceErrors;
  j["forced_all_ones"] = b.forcedAllOnes;
  j["pool_used"] = b.poolUsed;
  j["records"] = b.records;
  j["producers"] = b.producers;
  j["hardware"] = b.hardware;
  return j;
}

ordered_json RunJson(const std::vector<session::BootOutcome>& boots) {
  ordered_json j;
  // Set to an array before the loop, so a run without boots gives an empty list and not null.
  auto& arr = j["boots"] = ordered_json::array();
  for (const auto& b : boots) arr.push_back(BootJson(b));
  return j;
}

void WriteTraceLines(std::ostream& out, const std::vector<session::BootOutcome>& boots) {
  for (const auto& b : boots) {
    for (const auto& r : b.trace) {
      ordered_json j;
      j["boot"] = b.index;
      j["t_us"] = Us(r.timeNs - b.startNs);
      j["space"] = std::string(hw::SpaceName(r.space));
      j["loc"] = hw::FormatLocation(r.Loc());
      j["dir"] = r.dir == hw::Dir::Read ? "r" : "w";
      // The record holds bytes and the output gives bits: 4 becomes 32.
      j["width"] = r.width * 8;
      j["value"] = hw::Hex(r.value, r.width);
      // The status and the route are written only when they differ from the usual case, so a
      // missing key means Ok or Direct.
      if (r.status != hw::AccessStatus::Ok) j["status"] = std::string(hw::StatusName(r.status));
      if (r.via != hw::Via::Direct) j["via"] = r.via == hw::Via::Port ? "port" : "window";
      // The actor is an index into this boot's own list; one past its end prints as "?".
      j["by"] = r.actor < b.actors.size() ? b.actors[r.actor] : "?";
      // For a collapsed poll "value" and "t_us" are the last value and the first time; these keys
      // add the first value and the last time.
      if (r.repeat > 1) {
        j["repeat"] = r.repeat;
        j["first_value"] = hw::Hex(r.firstValue, r.width);
        j["until_us"] = Us(r.lastTimeNs - b.startNs);
      }
      // Without an indent argument dump stays on one line and escapes newlines inside strings,
      // which keeps one record to a line.
      out << j.dump() << '\n';
    }
  }
}

}  // namespace sim::report
