// The virtual clock. Every access costs virtual time; busy-waits consume virtual time only, never
// host time, so a run is a pure function of its board. Device actions that complete later are
// scheduled here and fire as the clock passes them; each can be cancelled by its id, and a
// platform reset cancels them all.
#pragma once
#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_set>
#include <vector>

namespace sim::hw {

class VirtualClock {
 public:
  using Callback = std::function<void()>;
  using EventId = std::uint64_t;  // never 0

  std::uint64_t NowNs() const { return now_ns_; }
  double NowUs() const { return double(now_ns_) / 1000.0; }

  // Moves time forward, firing due events in time order (ties in scheduling order).
  void Advance(std::uint64_t ns) {
    if (events_.empty() || events_.top().at > now_ns_ + ns) {
      now_ns_ += ns;  // nothing due: the usual case for one access
      return;
    }
    AdvanceFiring(ns);
  }
  EventId Schedule(std::uint64_t atNs, Callback cb);
  EventId ScheduleIn(std::uint64_t delayNs, Callback cb) { return Schedule(now_ns_ + delayNs, std::move(cb)); }
  void Cancel(EventId id) { live_.erase(id); }
  bool IsPending(EventId id) const { return live_.count(id) != 0; }
  // Forgets pending events (a platform reset cancels whatever the devices had in flight).
  void CancelAll();
  std::size_t Pending() const { return live_.size(); }

 private:
  void AdvanceFiring(std::uint64_t ns);
  struct Event {
    std::uint64_t at;
    EventId id;
    Callback cb;
    bool operator>(const Event& o) const { return at != o.at ? at > o.at : id > o.id; }
  };
  std::uint64_t now_ns_ = 0;
  EventId next_ = 1;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events_;
  std::unordered_set<EventId> live_;
};

// One pending action of a device (a reset that completes, a status that clears): scheduling it
// again replaces the one in flight, cancelling forgets it, a platform reset cancels it with every
// other event. This takes the place of hand-kept generation counters.
class TimedEvent {
 public:
  explicit TimedEvent(VirtualClock& clock) : clock_(clock) {}
  TimedEvent(const TimedEvent&) = delete;
  TimedEvent& operator=(const TimedEvent&) = delete;
  ~TimedEvent() { Cancel(); }

  void In(std::uint64_t delayNs, VirtualClock::Callback action) {
    Cancel();
    id_ = clock_.ScheduleIn(delayNs, std::move(action));
  }
  void Cancel() {
    if (id_) clock_.Cancel(id_);
    id_ = 0;
  }
  bool Pending() const { return id_ && clock_.IsPending(id_); }

 private:
  VirtualClock& clock_;
  VirtualClock::EventId id_ = 0;
};

}  // namespace sim::hw
