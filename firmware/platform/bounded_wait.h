// The one helper through which the firmware waits for hardware. Every wait is counted: the bound
// is an argument, stated at the call site next to what happens when it runs out. Where the delay
// sits is part of the wait's definition, so it is an option here and never hidden in a condition.
//
// The bound holds in real time also when the timer is dead: a delay that reports an error (no
// timer that decodes, or one that did not count the time, see DelayMicroseconds) is not called
// again in that wait, and the wait ends by its poll count alone. Its real time is then at most
// one delay's read budget plus maxPolls evaluations of the condition.
#pragma once
#include <cstdint>
#include <type_traits>

#include "firmware/include/pi_base.h"

namespace fwlib {

struct WaitResult {
  std::uint32_t Polls;     // how many times the condition was evaluated
  std::uint32_t WaitedUs;  // the delays spent
  bool TimedOut;           // the bound ran out before the condition held
  bool TimerFailed;        // a delay reported that it could not measure time; later polls had none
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
// With intervalUs 0 it is a pure spin, bounded by maxPolls alone. A delay returns nothing (it
// cannot fail) or an EFI_STATUS; after the first error the wait makes no further delays.
template <class Done, class Delay>
WaitResult PollUntil(Done done, std::uint32_t maxPolls, std::uint32_t intervalUs, Delay delay,
                     PollOptions options = {}) {
  std::uint32_t waited = 0;
  bool timerFailed = false;
  auto pause = [&] {
    if (intervalUs == 0 || timerFailed) return;
    if constexpr (std::is_void_v<decltype(delay(intervalUs))>) {
      delay(intervalUs);
    } else {
      if (EFI_ERROR(delay(intervalUs))) {
        timerFailed = true;
        return;
      }
    }
    waited += intervalUs;
  };
  for (std::uint32_t i = 0; i < maxPolls; ++i) {
    if (options.Delay == DelayAt::BeforeEveryPoll) pause();
    const bool held = done();
    if (options.Delay == DelayAt::AfterEveryPoll) pause();
    if (held && (options.LastPollDecides || i + 1 < maxPolls)) return {i + 1, waited, false, timerFailed};
    if (options.Delay == DelayAt::AfterFailedPoll) pause();
  }
  return {maxPolls, waited, true, timerFailed};
}

}  // namespace fwlib
