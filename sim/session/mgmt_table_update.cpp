// Between boots: a boot whose MgmtInitTableHob reports a mismatch hands the table to the
// management controller, which from the next boot on holds that table's identifier
// (0:22.0 + 0x68). Board key "later_phase"/"updates_mgmt_table".
#include <cstring>

#include "firmware/include/guids.h"
#include "sim/foundation/guid_names.h"
#include "sim/hw/devices/mgmt_interface.h"
#include "sim/hw/location.h"
#include "sim/session/later_phase.h"
#include "sim/session/session.h"

namespace sim::session {
namespace {

// MgmtInitTableHob: table length at 24, mismatch flag at 28, the table from 29 (identifier first).
constexpr std::size_t kLengthOffset = 24, kMismatchOffset = 28, kTableOffset = 29;

class MgmtTableUpdate : public BetweenBootAction {
 public:
  void AfterBoot(hw::Machine& m, const BootOutcome& boot) const override {
    if (boot.end != hw::EndReason::Completed) return;
    for (const auto& h : boot.hobs) {
      if (!h.hasGuid || !GuidEquals(h.guid, guids::kMgmtInitTableHobGuid)) continue;
      if (h.bytes.size() < kTableOffset + 4 || h.bytes[kMismatchOffset] != 1) continue;
      std::uint32_t length = 0, identifier = 0;
      std::memcpy(&length, &h.bytes[kLengthOffset], 4);
      if (length < 4) continue;
      std::memcpy(&identifier, &h.bytes[kTableOffset], 4);
      // The controller's own content, as a reset returns to it; no controller, nothing to update.
      (void)m.Poke({hw::Space::Cfg, 22u << 15 | hw::mgmt::kTableId, 4}, identifier);
    }
  }
};

const BetweenBootRegistry::Add kRegistered{{10, "updates_mgmt_table", [](const board::BoardNode& node) {
                                              std::unique_ptr<BetweenBootAction> action;
                                              if (node.Bool("updates_mgmt_table", false))
                                                action = std::make_unique<MgmtTableUpdate>();
                                              return action;
                                            }}};

}  // namespace
}  // namespace sim::session
