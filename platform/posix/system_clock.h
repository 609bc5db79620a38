// The local time of day from the system clock.
#pragma once

#include "platform/platform.h"

namespace kavel {

class SystemClock : public Clock {
 public:
  bool ReadClock(TimeOfDay* now) override;
};

}  // namespace kavel
