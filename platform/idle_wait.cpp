// Idle wait.
#include "platform/idle_wait.h"

#include <chrono>

namespace kavel {

void ConditionIdle::Wait(int max_ms) {
  std::unique_lock lock(mutex_);
  // Because pending_ is tested before sleeping, a Wake() that came before this call ends the wait
  // at once.
  woken_.wait_for(lock, std::chrono::milliseconds(max_ms), [this] { return pending_; });
  pending_ = false;
}

void ConditionIdle::Wake() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  woken_.notify_one();
}

}  // namespace kavel
