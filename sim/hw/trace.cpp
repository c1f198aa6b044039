/*
 * Keeps the trace's slower paths out of line: naming actors, appending a record that did not
 * collapse, and changing an outcome afterwards.
 */
#include "sim/hw/trace.h"

namespace sim::hw {

// Takes id 0, the value actor_ starts with, so accesses made before the first SetActor have a
// name.
Trace::Trace() { actors_.push_back("platform"); }

std::uint16_t Trace::ActorId(std::string_view name) {
  for (std::size_t i = 0; i < actors_.size(); ++i)
    if (actors_[i] == name) return std::uint16_t(i);
  actors_.emplace_back(name);
  return std::uint16_t(actors_.size() - 1);
}

void Trace::Append(std::uint64_t timeNs, Space space, Dir dir, std::uint64_t address, unsigned width,
                   std::uint64_t value, AccessStatus status, Via via) {
  records_.push_back({timeNs, timeNs, address, value, value, 1, actor_, space, dir, std::uint8_t(width), status, via});
}

void Trace::SetLastStatus(AccessStatus status) {
  // Counted even with recording off, as Record does.
  if (status == AccessStatus::Unclaimed) ++unclaimed_;
  if (recording_ && !records_.empty()) records_.back().status = status;
}

void Trace::Clear() {
  records_.clear();
  reads_ = writes_ = unclaimed_ = 0;
}

}  // namespace sim::hw
