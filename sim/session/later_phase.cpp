#include "sim/session/later_phase.h"

#include <cstring>

#include "firmware/include/guids.h"
#include "sim/foundation/guid_names.h"
#include "sim/hw/devices/mgmt_interface.h"
#include "sim/session/session.h"

namespace sim::session {
namespace {
// MgmtInitTableHob: table length at 24, mismatch flag at 28, the table from 29 (identifier first).
constexpr std::size_t kLengthOffset = 24, kMismatchOffset = 28, kTableOffset = 29;
}  // namespace

LaterPhase LaterPhase::Read(const board::BoardNode& node) {
  LaterPhase p;
  p.updatesMgmtTable = node.Bool("updates_mgmt_table", false);
  return p;
}

void LaterPhase::AfterBoot(hw::Machine& m, const BootOutcome& boot) const {
  if (boot.end != hw::EndReason::Completed || !updatesMgmtTable) return;
  for (const auto& h : boot.hobs) {
    if (!h.hasGuid || !GuidEquals(h.guid, guids::kMgmtInitTableHobGuid)) continue;
    if (h.bytes.size() < kTableOffset + 4 || h.bytes[kMismatchOffset] != 1) continue;
    std::uint32_t length = 0, identifier = 0;
    std::memcpy(&length, &h.bytes[kLengthOffset], 4);
    if (length < 4) continue;
    std::memcpy(&identifier, &h.bytes[kTableOffset], 4);
    if (auto* mgmt = dynamic_cast<hw::MgmtInterface*>(m.Pci().Root(22, 0))) mgmt->SetTableId(identifier);
  }
}

}  // namespace sim::session
