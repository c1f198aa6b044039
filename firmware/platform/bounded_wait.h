// The one helper through which the firmware waits for hardware. Every wait is counted: the bound
// is an argument, stated at the call site next to what happens when it runs out.
#pragma once
#include <cstdint>

namespace fwlib {

struct WaitResult {
  std::uint32_t polls;     // how many times the condition was evaluated
  std::uint32_t waitedUs;  // the delays spent between evaluations
  bool timedOut;           // the bound ran out before the condition held
};

// Evaluates done() up to maxPolls times, calling delay(intervalUs) after each failed evaluation.
// With intervalUs 0 it is a pure spin, bounded by maxPolls alone.
template <class Done, class Delay>
WaitResult PollUntil(Done done, std::uint32_t maxPolls, std::uint32_t intervalUs, Delay delay) {
  for (std::uint32_t i = 0; i < maxPolls; ++i) {
    if (done()) return {i + 1, i * intervalUs, false};
    if (intervalUs != 0) delay(intervalUs);
  }
  return {maxPolls, maxPolls * intervalUs, true};
}

}  // namespace fwlib
