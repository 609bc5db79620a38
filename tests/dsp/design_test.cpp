// Design maths: frequency words against Hz, the oscillator table, the receive taps.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "dsp/nco.h"
#include "dsp/taps.h"
#include "link/contract.h"

namespace kavel {
namespace {

TEST(DspNco, FrequencyWordsRoundAndWrapTo24Bits) {
  struct Case {
    double hz;
    uint32_t word;
  };
  constexpr Case kCases[] = {
      {1000.0, 0x200000},  // the contract's example: bytes 20 00 00
      {0.0, 0},
      {8000.0 / 16777216.0, 1},        // one unit
      {0.5 * 8000.0 / 16777216.0, 1},  // a half rounds away from zero
      {0.49 * 8000.0 / 16777216.0, 0},
      {8000.0, 0},          // a whole turn a sample wraps to nothing
      {-1000.0, 0xE00000},  // a negative frequency is the same turn backwards
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hz);
    EXPECT_EQ(nco::HzToWord(c.hz), c.word);
  }
  EXPECT_DOUBLE_EQ(nco::WordToHz(0x200000), 1000.0);
  EXPECT_DOUBLE_EQ(nco::WordToHz(0x1200000), 1000.0);  // bits above 24 are ignored
}

TEST(DspNco, CosineAndSineFollowThe24BitPhase) {
  for (uint32_t phase : {0u, 1u << 21, 1u << 22, 3u << 22, 0xABCDEFu, 0xFFFFFFu}) {
    SCOPED_TRACE(phase);
    const double angle = 2 * std::numbers::pi * phase / 16777216.0;
    // One table step is 1/4096 of a turn.
    EXPECT_NEAR(nco::Cos(phase), std::cos(angle), 2e-3);
    EXPECT_NEAR(nco::Sin(phase), std::sin(angle), 2e-3);
  }
  EXPECT_EQ(nco::Step(0xFFFFF0, 0x20), 0x10u);
}

TEST(DspTaps, MatchedPulseIsASymmetricHannOfUnitGain) {
  EXPECT_THROW(taps::MatchedPulse(0), std::invalid_argument);
  EXPECT_THROW(taps::MatchedPulse(1), std::invalid_argument);
  EXPECT_EQ(taps::MatchedPulse(2), (std::vector<float>{0.5f, 0.5f}));
  for (size_t length : {3u, 7u, 384u, 512u}) {
    SCOPED_TRACE(length);
    const auto h = taps::MatchedPulse(length);
    ASSERT_EQ(h.size(), length);
    EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 1e-5);
    for (size_t i = 0; i < length; ++i) EXPECT_NEAR(h[i], h[length - 1 - i], 1e-7);
    EXPECT_GT(h[length / 2], h[0]);  // peaks in the middle
  }
}

TEST(DspTaps, ChannelFilterMakesTheSentPulseNearlyFreeOfIntersymbolInterference) {
  EXPECT_THROW(taps::ChannelFilter(1), std::invalid_argument);
  EXPECT_THROW(taps::ChannelFilter(1024, 0.0), std::invalid_argument);
  EXPECT_THROW(taps::ChannelFilter(1024, 1.5), std::invalid_argument);
  const auto h = taps::ChannelFilter();
  ASSERT_EQ(h.size(), taps::kChannelFilterLength);
  EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 1e-5);
  for (size_t i = 0; i < h.size(); ++i) EXPECT_NEAR(h[i], h[h.size() - 1 - i], 1e-7);
  // The sent pulse (a raised cosine two symbols long) through the filter, read a
  // whole number of symbols from its peak: what one symbol leaves in its neighbours'
  // readings. The matched pulse leaves 9 % in each neighbour; this leaves 4 % in the
  // next and 1 % in the one after (the window cuts the ideal response short).
  constexpr size_t kPulse = 2 * kAudioSamplesPerSymbol;
  std::vector<double> g(h.size() + kPulse - 1, 0.0);
  for (size_t i = 0; i < h.size(); ++i)
    for (size_t j = 0; j < kPulse; ++j)
      g[i + j] += h[i] * 0.5 *
                  (1 - std::cos(2 * std::numbers::pi * (static_cast<double>(j) + 0.5) / kPulse));
  const size_t peak = g.size() / 2;
  for (size_t k = 1; k * kAudioSamplesPerSymbol <= peak; ++k) {
    SCOPED_TRACE(k);
    const double bound = k == 1 ? 0.05 : k == 2 ? 0.02 : 0.002;
    EXPECT_LT(std::fabs(g[peak + k * kAudioSamplesPerSymbol]), bound * g[peak]);
    EXPECT_LT(std::fabs(g[peak - k * kAudioSamplesPerSymbol]), bound * g[peak]);
  }
}

}  // namespace
}  // namespace kavel
