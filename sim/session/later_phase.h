// What the boot phases after PEI do to the hardware before the next boot, where a later boot of
// this system depends on it. Each action is a kind registered from its own file and configured by
// the board's "later_phase" section; the session applies them between a boot and the next one, so
// what the hardware showed at the end of a boot stays readable as that boot left it.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "sim/board/board_node.h"
#include "sim/hw/machine.h"
#include "sim/support/registry.h"

namespace sim::session {

struct BootOutcome;

class BetweenBootAction {
 public:
  virtual ~BetweenBootAction() = default;
  // After `boot` ended, before the platform reset that starts the next.
  virtual void AfterBoot(hw::Machine& m, const BootOutcome& boot) const = 0;
};

struct BetweenBootKind {
  int order;
  const char* name;
  // Reads its keys of "later_phase"; null when the board does not ask for it.
  std::function<std::unique_ptr<BetweenBootAction>(const board::BoardNode& laterPhase)> make;
};
using BetweenBootRegistry = Registry<BetweenBootKind>;

struct LaterPhase {
  std::vector<std::shared_ptr<const BetweenBootAction>> actions;

  static LaterPhase Read(const board::BoardNode& node);
  void AfterBoot(hw::Machine& m, const BootOutcome& boot) const {
    for (const auto& a : actions) a->AfterBoot(m, boot);
  }
};

}  // namespace sim::session
