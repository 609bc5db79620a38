// Steady time as the modem runner, the link's reader and the window read it: the
// time now, sleeps, waits another thread can end early, and waits on descriptors.
// Programs use the machine's (SystemSteadyClock, the default wherever none is
// given); tests pass a fake whose time moves only when told, so pacing, timeouts
// and retry intervals are tested without real sleeps.
#pragma once

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kavel {

class SteadyClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~SteadyClock() = default;
  // The time now; it never goes back.
  virtual TimePoint Now() = 0;
  // Sleeps for d; nothing when d is not positive.
  virtual void SleepFor(Duration d) = 0;
  // Waits on cv, lock held on entry and on return, until done() holds or due has
  // passed; gives done(). Whoever ends the wait early changes what done() reads under
  // lock's mutex and then notifies cv.
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         TimePoint due, const std::function<bool()>& done) = 0;
  // poll(2) on fds for at most timeout (whole milliseconds); poll's result.
  virtual int PollFor(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) = 0;
};

// The machine's steady clock. It holds no state, so any number may exist.
class SystemSteadyClock : public SteadyClock {
 public:
  TimePoint Now() override;
  void SleepFor(Duration d) override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint due,
                 const std::function<bool()>& done) override;
  int PollFor(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) override;
};

}  // namespace kavel
