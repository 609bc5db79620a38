// FrequencyText: tenths rounded once, halves away from zero, like every rounding here.
#include "link/frequency_text.h"

#include <cmath>
#include <cstdio>

namespace kavel {

namespace {

// Beyond this the tenths no longer fit a long long; such values are only shown.
constexpr double kLargestExactTenths = 1e17;

}  // namespace

long long FrequencyTenths(double f) { return std::llround(f * 10.0); }

std::string FrequencyText(double f) {
  char text[48];
  if (!std::isfinite(f) || std::fabs(f) >= kLargestExactTenths) {
    std::snprintf(text, sizeof text, "%7.1f", f);
    return text;
  }
  // Rounded once, to tenths, halves away from zero like every rounding here
  // (printf would round exact halves to even and show -0.0 for small negatives).
  const long long tenths = FrequencyTenths(f);
  const long long whole = (tenths < 0 ? -tenths : tenths) / 10;
  const long long tenth = (tenths < 0 ? -tenths : tenths) % 10;
  char number[40];
  std::snprintf(number, sizeof number, "%s%lld.%lld", tenths < 0 ? "-" : "", whole, tenth);
  std::snprintf(text, sizeof text, "%7s", number);
  return text;
}

}  // namespace kavel
