// The calendar time in UTC, for what an operator's records carry (the logbook, the
// transcript): a seam, so tests set the date and time and move it themselves. The
// terminal's own Clock (local time of day) stays what automatic CQ reads.
#pragma once

#include <cstdint>
#include <string>

namespace kavel {

struct UtcTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class UtcClock {
 public:
  virtual ~UtcClock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t UnixSeconds() = 0;
};

// The calendar date and time of a count of seconds since 1970 (proleptic Gregorian).
UtcTime UtcFromUnix(int64_t seconds);
// "2025-12-26", "20251226", "12:34:56", "123456".
std::string IsoDate(const UtcTime& t);
std::string CompactDate(const UtcTime& t);
std::string ClockTime(const UtcTime& t);
std::string CompactTime(const UtcTime& t);

}  // namespace kavel
