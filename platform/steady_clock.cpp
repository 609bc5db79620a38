// The machine's steady clock.
#include "platform/steady_clock.h"

#include <thread>

namespace kavel {

SteadyClock::TimePoint SystemSteadyClock::Now() { return std::chrono::steady_clock::now(); }

void SystemSteadyClock::SleepFor(Duration d) {
  if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

bool SystemSteadyClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                  TimePoint due, const std::function<bool()>& done) {
  // done() is tested under the lock before the first wait and after each wake-up, so a spurious
  // wake-up resumes waiting.
  return cv.wait_until(lock, due, done);
}

int SystemSteadyClock::PollFor(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) {
  // A timeout of 0 checks the descriptors and returns at once; a negative one waits without limit.
  return ::poll(fds, count, static_cast<int>(timeout.count()));
}

}  // namespace kavel
