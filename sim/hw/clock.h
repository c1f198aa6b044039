// The virtual clock. Every access costs virtual time; busy-waits consume virtual time only, never
// host time, so a run is a pure function of its board. Device actions that complete later are
// scheduled here and fire as the clock passes them.
#pragma once
#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace sim::hw {

class VirtualClock {
 public:
  using Callback = std::function<void()>;

  std::uint64_t NowNs() const { return now_ns_; }
  double NowUs() const { return double(now_ns_) / 1000.0; }

  // Moves time forward, firing due events in time order (ties in scheduling order).
  void Advance(std::uint64_t ns);
  void Schedule(std::uint64_t atNs, Callback cb);
  void ScheduleIn(std::uint64_t delayNs, Callback cb) { Schedule(now_ns_ + delayNs, std::move(cb)); }
  // Forgets pending events (a platform reset cancels whatever the devices had in flight).
  void CancelAll();
  std::size_t Pending() const { return events_.size(); }

 private:
  struct Event {
    std::uint64_t at;
    std::uint64_t seq;
    Callback cb;
    bool operator>(const Event& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };
  std::uint64_t now_ns_ = 0;
  std::uint64_t seq_ = 0;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events_;
};

}  // namespace sim::hw
