/*
 * Turns the state of a voltage and ratio mailbox device into a JSON section. A decoder registered
 * with the record registry looks for the device among the machine's devices and hands it to
 * DescribeVfMailbox, which compares each domain's settings at boot start with the current ones and
 * lists the writes in between. The mailbox is only read.
 */
#include "sim/report/processor_mailbox_record.h"

#include <string>

#include "sim/hw/location.h"
#include "sim/report/records.h"

namespace sim::report {
namespace {

using nlohmann::ordered_json;

// Gives voltages both in raw units and in millivolts, so a reader can check the conversion against
// the encoded word.
ordered_json Settings(const hw::VfDomainSettings& s) {
  return {{"word", hw::Hex(s.Word(), 4)},
          {"max_ratio", s.maxRatio},
          {"voltage_mode", s.voltageMode},
          {"target_units", s.targetUnits},
          {"target_mv", hw::VfMvFromUnits(s.targetUnits)},
          {"offset_units", s.offsetUnits},
          {"offset_mv", hw::VfMvFromUnits(s.offsetUnits)}};
}

// One line an engineer reads first: what changed, or that nothing did.
std::string Summary(const hw::VfDomainSettings& before, const hw::VfDomainSettings& after, std::size_t writes,
                    std::size_t refused) {
  std::string s;
  // Adds a part only for a value that differs, with a comma before all but the first: "ratio 40 ->
  // 42, mode 0 -> 1".
  auto change = [&](const char* what, std::int32_t a, std::int32_t b, const char* unit) {
    if (a == b) return;
    s += (s.empty() ? "" : ", ") + std::string(what) + " " + std::to_string(a) + unit + " -> " + std::to_string(b) + unit;
  };
  change("ratio", before.maxRatio, after.maxRatio, "");
  change("mode", before.voltageMode, after.voltageMode, "");
  // Compared after conversion to millivolts, so a change in units that lands on the same number is
  // not listed here; "before" and "after" still show the units.
  change("target", hw::VfMvFromUnits(before.targetUnits), hw::VfMvFromUnits(after.targetUnits), " mV");
  change("offset", hw::VfMvFromUnits(before.offsetUnits), hw::VfMvFromUnits(after.offsetUnits), " mV");
  // Must come before the write count is appended, since the string is never empty after that.
  // Refused writes can give "unchanged; 2 writes, 2 refused".
  if (s.empty()) s = "unchanged";
  s += "; " + std::to_string(writes) + (writes == 1 ? " write" : " writes");
  if (refused) s += ", " + std::to_string(refused) + " refused";
  return s;
}

}  // namespace

ordered_json DescribeVfMailbox(const hw::VfMailbox& mb) {
  ordered_json out;
  out["commands"] = mb.Commands();
  out["busy_us"] = double(mb.Board().busyNs) / 1000.0;
  if (mb.Board().staysBusy) out["fault"] = "stays busy";
  // Domain numbers start at 1, in the keys, the writes and the mailbox calls alike; only the
  // board's array starts at 0.
  for (unsigned d = 1; d <= hw::vfmail::kDomains; ++d) {
    const hw::VfDomainSpec& spec = mb.Board().domains[d - 1];
    // ordered_json keeps its members in a vector, so a key added to `out` may move them: this
    // reference is good only until the next domain is added.
    ordered_json& dom = out["domain" + std::to_string(d)];
    if (!spec.present) {
      // A plain string takes the place of the object, so a reader of the section must expect
      // either.
      dom = "not present";
      continue;
    }
    // Collected first because the summary needs both counts, though the list itself is stored
    // after the settings. Its size must be read before the move below.
    ordered_json writes = ordered_json::array();
    std::size_t refused = 0;
    for (const auto& w : mb.Writes()) {
      if (w.domain != d) continue;
      // A nonzero completion code counts as a refusal; the write is listed all the same.
      if (w.code != 0) ++refused;
      writes.push_back({{"data", hw::Hex(w.data, 4)},
                        {"completion_code", hw::Hex(w.code, 1)},
                        {"at_us", double(w.atNs - mb.BootStartNs()) / 1000.0}});
    }
    dom["summary"] = Summary(mb.AtBootStart(d), mb.Current(d), writes.size(), refused);
    // Bits 0 to 2 of capBits appear as bit8 to bit10, each 0 or 1: a value of 5 gives 1, 0, 1.
    dom["capabilities"] = {{"max_ratio", spec.capMaxRatio},
                           {"bit8", spec.capBits & 1},
                           {"bit9", spec.capBits >> 1 & 1},
                           {"bit10", spec.capBits >> 2 & 1}};
    dom["before"] = Settings(mb.AtBootStart(d));
    dom["after"] = Settings(mb.Current(d));
    dom["writes"] = std::move(writes);
    if (spec.unsteady) dom["fault"] = "readings disagree";
  }
  return out;
}

namespace {
// With no such device `out` stays null and DecodeRecords adds no key; with several, the last one
// found is kept.
void DecodeMailbox(const foundation::Foundation& f, ordered_json& out) {
  for (const auto& d : f.Machine().Devices())
    if (const auto* mb = dynamic_cast<const hw::VfMailbox*>(d.get())) out = DescribeVfMailbox(*mb);
}
const RecordDecoderRegistry::Add kRegistered{{60, "processor_mailbox", DecodeMailbox}};
}  // namespace

}  // namespace sim::report
