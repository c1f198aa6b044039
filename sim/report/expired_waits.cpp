/*
 * Turns the status codes of a boot into a list of the bounded waits that ran out. A constant table
 * gives each known code its name, ExpiredWaitName looks a code up there, ExpiredWaits groups the
 * hits, and ExpiredWaitsJson formats the groups with times counted from a given start.
 */
#include "sim/report/expired_waits.h"

#include "firmware/include/wait_status_codes.h"
#include "sim/hw/location.h"

namespace sim::report {
namespace {

struct WaitName {
  EFI_STATUS_CODE_VALUE value;
  const char* name;
};
// One line a wait, as docs/waits.md names them.
constexpr WaitName kWaitNames[] = {
    {wait_codes::kRtcUpdate, "RTC update in progress (BoardEarly)"},
    {wait_codes::kSidebandMailbox, "sideband mailbox busy (HubBringup)"},
    {wait_codes::kMgmtReady, "management controller ready (HubBringup)"},
    {wait_codes::kDmiChannel, "DMI channel negotiation (HubBringup)"},
    {wait_codes::kEhciReset, "EHCI controller reset (HubBringup)"},
    {wait_codes::kXhciPortSettle, "xHCI port resets settling (HubBringup)"},
    {wait_codes::kXhciHalt, "xHCI controller halt (HubBringup)"},
    {wait_codes::kPegEqualization, "graphics-port link equalization (AgentBringup)"},
    {wait_codes::kPegLinkActive, "graphics-port link up (AgentBringup)"},
    {wait_codes::kPegRecoveryEqualization, "graphics-port slot-reset recovery equalization (AgentBringup)"},
    {wait_codes::kPegLinkTraining, "graphics-port link training (AgentBringup)"},
    {wait_codes::kPegLinkDisable, "graphics-port link disable (AgentBringup)"},
    {wait_codes::kPegTrustedPortsUp, "graphics-port trusted links on resume (AgentBringup)"},
    {wait_codes::kPegSearchEqualization, "graphics-port equalization after the preset search's slot reset (AgentBringup)"},
    {wait_codes::kIgdPowerDown, "integrated device power-down (AgentBringup)"},
    {wait_codes::kIgdAgentPowerDown, "integrated device power-down, agent side (AgentBringup)"},
};

}  // namespace

std::optional<std::string> ExpiredWaitName(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value) {
  // The type is tested first, so a code of another type is no expired wait even if its value
  // matches a table entry.
  if (type != wait_codes::kWaitExpiredType) return std::nullopt;
  for (const auto& w : kWaitNames)
    if (w.value == value) return std::string(w.name);
  // An expiry whose value has no table entry gets no name, and ExpiredWaits then skips it: a new
  // wait needs its line in the table to show up in the reports.
  return std::nullopt;
}

// Groups stay in the order their first record appears. Three expiries of one wait by one reporter
// with instances 0, 1, 0 give two entries, with counts 2 and 1.
std::vector<ExpiredWait> ExpiredWaits(const std::vector<foundation::StatusCodeRecord>& codes) {
  std::vector<ExpiredWait> out;
  for (const auto& s : codes) {
    const auto name = ExpiredWaitName(s.type, s.value);
    if (!name) continue;
    bool counted = false;
    for (auto& e : out)
      if (e.value == s.value && e.instance == s.instance && e.by == s.by) {
        ++e.count;
        counted = true;
        break;
      }
    // The time comes from the record that opens the group; later ones raise only the count.
    if (!counted) out.push_back({*name, s.value, s.instance, s.by, 1, s.atNs});
  }
  return out;
}

// The time difference is unsigned, so startNs must not lie after the first expiry. A start at
// 1000000 ns and an expiry at 2500000 ns give 1500 microseconds.
nlohmann::ordered_json ExpiredWaitsJson(const std::vector<foundation::StatusCodeRecord>& codes, std::uint64_t startNs) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& e : ExpiredWaits(codes))
    list.push_back({{"wait", e.name},
                    {"value", hw::Hex(e.value, 4)},
                    {"instance", e.instance},
                    {"by", e.by},
                    {"count", e.count},
                    {"first_at_us", double(e.firstNs - startNs) / 1000.0}});
  return list;
}

}  // namespace sim::report
