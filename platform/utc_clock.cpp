// UTC calendar arithmetic without the C library's time zone state: days to a civil
// date by the well-known era arithmetic, exact for every day of the Gregorian calendar.
#include "platform/utc_clock.h"

#include <cstdio>

namespace kavel {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

std::string Format(const char* format, int a, int b, int c) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

UtcTime UtcFromUnix(int64_t seconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  // Days since 0000-03-01, in 400-year eras of 146097 days.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;  // March is 0
  UtcTime t;
  t.day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  t.month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  t.year = static_cast<int>(year_of_era + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

std::string IsoDate(const UtcTime& t) { return Format("%04d-%02d-%02d", t.year, t.month, t.day); }
std::string CompactDate(const UtcTime& t) { return Format("%04d%02d%02d", t.year, t.month, t.day); }
std::string ClockTime(const UtcTime& t) { return Format("%02d:%02d:%02d", t.hour, t.minute, t.second); }
std::string CompactTime(const UtcTime& t) { return Format("%02d%02d%02d", t.hour, t.minute, t.second); }

}  // namespace kavel
