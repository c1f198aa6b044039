// The one helper through which the firmware waits for hardware. Every wait is counted: the bound
// is an argument, stated at the call site next to what happens when it runs out. Where the delay
// sits is part of the wait's definition, so it is an option here and never hidden in a condition.
#pragma once
#include <cstdint>

namespace fwlib {

struct WaitResult {
  std::uint32_t Polls;     // how many times the condition was evaluated
  std::uint32_t WaitedUs;  // the delays spent
  bool TimedOut;           // the bound ran out before the condition held
};

enum class DelayAt : std::uint8_t {
  AfterFailedPoll,  // evaluate, and delay only when the condition does not hold yet
  BeforeEveryPoll,  // delay, then evaluate (the hardware needs time before the first look)
  AfterEveryPoll,   // evaluate, then delay, also after the evaluation that ends the wait
};

struct PollOptions {
  DelayAt Delay = DelayAt::AfterFailedPoll;
  // False: the evaluation that uses up the bound ends the wait as a time-out whatever it found
  // (for budgets defined as a counter tested before the condition).
  bool LastPollDecides = true;
};

// Evaluates done() up to maxPolls times, with delay(intervalUs) where the options place it.
// With intervalUs 0 it is a pure spin, bounded by maxPolls alone.
template <class Done, class Delay>
WaitResult PollUntil(Done done, std::uint32_t maxPolls, std::uint32_t intervalUs, Delay delay,
                     PollOptions options = {}) {
  std::uint32_t waited = 0;
  auto pause = [&] {
    if (intervalUs == 0) return;
    delay(intervalUs);
    waited += intervalUs;
  };
  for (std::uint32_t i = 0; i < maxPolls; ++i) {
    if (options.Delay == DelayAt::BeforeEveryPoll) pause();
    const bool held = done();
    if (options.Delay == DelayAt::AfterEveryPoll) pause();
    if (held && (options.LastPollDecides || i + 1 < maxPolls)) return {i + 1, waited, false};
    if (options.Delay == DelayAt::AfterFailedPoll) pause();
  }
  return {maxPolls, waited, true};
}

}  // namespace fwlib
