// The RF frequency as shown.
#include "rig/rf_frequency.h"

#include <cmath>
#include <cstdio>

namespace kavel {

std::string FormatRfFrequency(double dial_hz, double audio_hz) {
  const double hz = dial_hz + audio_hz;
  if (!(hz >= 0) || hz > 1e13) return {};
  // Whole tens of hertz first, so 14070999.96 Hz shows as 14071.00, never 14070.100.
  const long long tens = std::llround(hz / 10);
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld kHz", tens / 100, tens % 100);
  return text;
}

}  // namespace kavel
