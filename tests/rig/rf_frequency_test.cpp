// The RF frequency as the operator reads it: dial plus audio, kHz to 10 Hz.
#include "rig/rf_frequency.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavel {
namespace {

TEST(RfFrequency, DialPlusAudioInKilohertzToTenHertz) {
  struct Case {
    double dial_hz;
    double audio_hz;
    const char* shown;
  };
  const Case kCases[] = {
      {14070000, 1000, "14071.00 kHz"},
      {14070000, 1234, "14071.23 kHz"},
      {14070000, 1236, "14071.24 kHz"},  // to nearest
      {14070000, 1234.9, "14071.23 kHz"},
      {14070000, 999.96, "14071.00 kHz"},  // carries into the kHz, never 14070.100
      {7040000, 500, "7040.50 kHz"},
      {3580000, 0, "3580.00 kHz"},
      {144370000, 2500, "144372.50 kHz"},
      {0, 1000, "1.00 kHz"},
      {0, 4, "0.00 kHz"},
      {-5000, 1000, ""},
      {std::nan(""), 1000, ""},
      {INFINITY, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.dial_hz << " + " << c.audio_hz);
    EXPECT_EQ(FormatRfFrequency(c.dial_hz, c.audio_hz), c.shown);
  }
}

}  // namespace
}  // namespace kavel
