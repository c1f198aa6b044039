// What the boot phases after PEI do to the hardware before the next boot, where a later boot of
// this system depends on it. Configured by the board's "later_phase" section; between boots the
// session applies it to the outcome of a boot that reached the end of PEI.
#pragma once
#include "sim/board/board_node.h"
#include "sim/hw/machine.h"

namespace sim::session {

struct BootOutcome;

struct LaterPhase {
  // A boot whose MgmtInitTableHob reports a mismatch hands the table to the management
  // controller: from the next boot on it holds that table's identifier.
  bool updatesMgmtTable = false;

  static LaterPhase Read(const board::BoardNode& node);
  void AfterBoot(hw::Machine& m, const BootOutcome& boot) const;
};

}  // namespace sim::session
