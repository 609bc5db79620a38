// The main loop's idle wait on a condition variable: Wake() from the serial reader
// ends it as soon as a sample has been stored.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/platform.h"

namespace kavel {

class ConditionIdle : public Idle {
 public:
  void Wait(int max_ms) override;
  void Wake() override;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
};

}  // namespace kavel
