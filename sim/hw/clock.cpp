#include "sim/hw/clock.h"

namespace sim::hw {

void VirtualClock::AdvanceFiring(std::uint64_t ns) {
  const std::uint64_t target = now_ns_ + ns;
  // An event may schedule another inside the same step; it fires in this step too.
  while (!events_.empty() && events_.top().at <= target) {
    Event e = events_.top();
    events_.pop();
    if (live_.erase(e.id) == 0) continue;  // cancelled
    if (e.at > now_ns_) now_ns_ = e.at;
    e.cb();
  }
  now_ns_ = target;
}

VirtualClock::EventId VirtualClock::Schedule(std::uint64_t atNs, Callback cb) {
  const EventId id = next_++;
  events_.push({atNs, id, std::move(cb)});
  live_.insert(id);
  return id;
}

void VirtualClock::CancelAll() {
  while (!events_.empty()) events_.pop();
  live_.clear();
}

}  // namespace sim::hw
