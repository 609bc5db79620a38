// The local time of day, and the UTC calendar time, from the system clock.
#pragma once

#include "platform/platform.h"
#include "platform/utc_clock.h"

namespace kavel {

class SystemClock : public Clock {
 public:
  bool ReadClock(TimeOfDay* now) override;
};

class SystemUtcClock : public UtcClock {
 public:
  int64_t UnixSeconds() override;
};

}  // namespace kavel
