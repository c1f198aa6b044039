#include "sim/hw/clock.h"

namespace sim::hw {

void VirtualClock::Advance(std::uint64_t ns) {
  const std::uint64_t target = now_ns_ + ns;
  // An event may schedule another inside the same step; it fires in this step too.
  while (!events_.empty() && events_.top().at <= target) {
    Event e = events_.top();
    events_.pop();
    if (e.at > now_ns_) now_ns_ = e.at;
    e.cb();
  }
  now_ns_ = target;
}

void VirtualClock::Schedule(std::uint64_t atNs, Callback cb) { events_.push({atNs, seq_++, std::move(cb)}); }

void VirtualClock::CancelAll() {
  while (!events_.empty()) events_.pop();
}

}  // namespace sim::hw
