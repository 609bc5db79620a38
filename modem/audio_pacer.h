// Paces the modem's steps against the audio clock on the runner's thread: a
// soundcard paces itself (each step waits for its audio), the other backends are
// stepped by a timer at `speed` times real time. A pacer that falls far behind (a
// busy machine) starts its clock again rather than racing to catch up. Stop ends
// the loop between steps, also in the middle of a timer's wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "platform/steady_clock.h"

namespace kavel {

class AudioPacer {
 public:
  explicit AudioPacer(SteadyClock& clock) : clock_(clock) {}

  // Runs step until Stop; step gives the audio samples it ran. self_clocked: the
  // backend paces itself; speed 0: no pacing at all.
  void Run(bool self_clocked, double speed, const std::function<size_t()>& step);
  // Makes the next Run run (after a Stop).
  void Rearm();
  // Ends Run after its current step; from any thread.
  void Stop();

 private:
  SteadyClock& clock_;
  std::mutex mutex_;
  std::condition_variable signal_;
  bool stop_ = false;
};

}  // namespace kavel
