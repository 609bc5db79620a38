// System clock.
#include "platform/posix/system_clock.h"

#include <ctime>

namespace kavel {

// Fills the caller's time of day in the local zone, and leaves it untouched when the clock or the
// conversion to local time fails.
bool SystemClock::ReadClock(TimeOfDay* now) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  if (t == static_cast<std::time_t>(-1) || localtime_r(&t, &local) == nullptr) return false;
  now->hour = local.tm_hour;
  now->minute = local.tm_min;
  now->second = local.tm_sec;
  return true;
}

int64_t SystemUtcClock::UnixSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace kavel
