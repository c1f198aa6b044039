/*
 * Collects the between-boot actions a board asks for in registry order, skipping kinds whose make
 * returns null.
 */
#include "sim/session/later_phase.h"

namespace sim::session {

LaterPhase LaterPhase::Read(const board::BoardNode& node) {
  LaterPhase p;
  for (const auto& kind : BetweenBootRegistry::Entries())
    if (auto action = kind.make(node)) p.actions.push_back(std::move(action));
  return p;
}

}  // namespace sim::session
