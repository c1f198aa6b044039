/*
 * Passes level changes to observers synchronously, inside Drive, and creates named signals on
 * demand.
 */
#include "sim/hw/signal.h"

namespace sim::hw {

void Signal::Drive(bool level) {
  if (level == level_) return;
  // Stored before the observers run, so one that calls Level() sees the new level.
  level_ = level;
  // Observers added by an observer hear the next change, not this one.
  const std::size_t count = observers_.size();
  for (std::size_t i = 0; i < count; ++i) observers_[i](level);
}

Signal& SignalSet::operator[](const std::string& name) {
  auto& slot = signals_[name];
  // Signals are not removed from the set, so the reference stays valid as long as the set lives.
  if (!slot) slot = std::make_unique<Signal>(name);
  return *slot;
}

const Signal* SignalSet::Find(const std::string& name) const {
  auto it = signals_.find(name);
  return it == signals_.end() ? nullptr : it->second.get();
}

std::vector<std::string> SignalSet::Names() const {
  std::vector<std::string> out;
  for (const auto& [name, s] : signals_) out.push_back(name);
  return out;
}

}  // namespace sim::hw
