// The receive filters' selectivity: how far down a station 50, 100 and 200 Hz (and for
// the channel filter, 30 to 40 Hz) from the receive frequency is, at the worst
// frequency from there outward. A filter
// change that widens the channel fails here before an operator hears a neighbour
// through it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

#include "dsp/nco.h"
#include "dsp/taps.h"

namespace kavel {
namespace {

// The filter's gain at f Hz from the receive frequency, relative to its gain there, in dB.
double ResponseDb(const std::vector<float>& taps, double f) {
  std::complex<double> sum = 0;
  for (size_t i = 0; i < taps.size(); ++i) {
    sum += static_cast<double>(taps[i]) *
           std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(i) / kModemSampleRate);
  }
  const double dc = std::accumulate(taps.begin(), taps.end(), 0.0);
  return 20.0 * std::log10(std::abs(sum) / dc);
}

// The highest gain anywhere from `from` Hz up to half the sample rate.
double WorstFromDb(const std::vector<float>& taps, double from) {
  double worst = -1000.0;
  for (double f = from; f <= kModemSampleRate / 2.0; f += 0.5)
    worst = std::max(worst, ResponseDb(taps, f));
  return worst;
}

TEST(ReceiveFilter, KeepsNeighboursOutOfTheChannel) {
  struct Case {
    double offset_hz;
    double at_least_down_db;
  };
  // Measured on the default filter: 31.6, 53.9 and 69.5 dB.
  constexpr Case kCases[] = {{50.0, 30.0}, {100.0, 50.0}, {200.0, 65.0}};
  const std::vector<float> taps = taps::MatchedPulse();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.offset_hz);
    EXPECT_LE(WorstFromDb(taps, c.offset_hz), -c.at_least_down_db);
  }
  // The station itself, its keying sidebands at +-15.6 Hz, passes.
  EXPECT_GT(ResponseDb(taps, 15.625), -6.0);
}

TEST(ReceiveFilter, ChannelFilterShutsOutAStationFortyHzAway) {
  struct Case {
    double offset_hz;
    double at_least_down_db;
  };
  // Measured: 54.0, 64.7, 72.5, 83.8, 111.2 and 132.4 dB. Where the matched pulse is
  // only 14 dB down at 30 Hz and 31 dB at 40, this one is past 50 and 70.
  constexpr Case kCases[] = {{30.0, 50.0}, {35.0, 60.0},  {40.0, 68.0},
                             {50.0, 78.0}, {100.0, 100.0}, {200.0, 120.0}};
  const std::vector<float> taps = taps::ChannelFilter();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.offset_hz);
    EXPECT_LE(WorstFromDb(taps, c.offset_hz), -c.at_least_down_db);
  }
  EXPECT_GT(ResponseDb(taps, 10.0), -1.0);
  EXPECT_GT(ResponseDb(taps, 15.625), -3.0);
}

}  // namespace
}  // namespace kavel
