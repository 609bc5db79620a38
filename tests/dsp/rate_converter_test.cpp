// The rate converter: refused settings, chunking and reset against one fresh run,
// and the band the modem needs: flat to 3 kHz, at least 70 dB down from 5 kHz, for
// each of its ways to 8000 Hz (copy, decimator, exact bank, interpolated bank), and
// rates that have no small ratio to 8000 Hz (a little off it, or odd and slow).
#include "dsp/rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavel {
namespace {

// `seconds` of a tone at `hz` in every one of `channels`, interleaved.
std::vector<float> Tone(int rate, int channels, double hz, double seconds, double amplitude) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> s(frames * static_cast<size_t>(channels));
  for (size_t f = 0; f < frames; ++f) {
    const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * f / rate));
    for (int c = 0; c < channels; ++c) s[f * static_cast<size_t>(channels) + c] = v;
  }
  return s;
}

std::vector<float> Convert(RateConverter& rc, const std::vector<float>& in) {
  std::vector<float> out(rc.max_output(in.size()));
  const size_t n = rc.process(in, out);
  EXPECT_EQ(n, out.size());
  out.resize(n);
  return out;
}

// Gain in dB of the output's RMS over the input tone's, past the filter's start.
double GainDb(RateConverter& rc, double hz) {
  rc.reset();
  const double amplitude = 0.5;
  const auto out = Convert(rc, Tone(rc.source_rate(), rc.channels(), hz, 0.5, amplitude));
  double power = 0;
  size_t n = 0;
  for (size_t i = 1000; i < out.size(); ++i, ++n) power += double{out[i]} * out[i];
  return 10 * std::log10(power / n / (amplitude * amplitude / 2));
}

TEST(RateConverter, RefusesRatesAndChannelCountsOutOfRange) {
  struct Case {
    int rate;
    int channels;
    const char* named;
  };
  constexpr Case kCases[] = {{0, 1, "source_rate"},      {999, 2, "source_rate"},
                             {-48000, 1, "source_rate"}, {2000000, 1, "source_rate"},
                             {48000, 0, "channels"},     {48000, 65, "channels"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels));
    try {
      RateConverter rc(c.rate, c.channels);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(RateConverter(1000, 1));
  EXPECT_NO_THROW(RateConverter(192000, 64));
}

// Copy (8000), decimator (48000, 96000), exact bank (44100, 11025, 7950, 4000),
// interpolated bank (44056, 7940, 7999, 8001, 1001, 192001).
constexpr int kRates[] = {8000,  48000, 96000, 44100, 11025, 7950,  4000,
                          44056, 7940,  7999,  8001,  1001,  192001};

// The band a source carries: 3 kHz, or 3/8 of a slower source's rate.
double PassbandHz(int rate) { return std::min(3000.0, 0.375 * std::min(rate, 8000)); }

TEST(RateConverter, UnevenChunksAndResetMatchOneFreshRun) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  for (int rate : kRates) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    const int channels = 2;
    std::vector<float> in(static_cast<size_t>(rate / 2) * channels);  // half a second
    for (float& v : in) v = noise(rng);

    RateConverter fresh(rate, channels);
    const auto expected = Convert(fresh, in);
    ASSERT_NEAR(static_cast<double>(expected.size()), 4000.0, 330.0);  // whole blocks

    RateConverter chunked(rate, channels);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "in chunks" : "after reset");
      std::vector<float> got(expected.size() + 16);
      size_t in_at = 0;
      size_t out_at = 0;
      for (size_t frames : {1u, 5u, 6u, 0u, 441u, 7u, 4097u, 13u, 9000u}) {
        const auto part =
            std::span(in).subspan(in_at, std::min(frames * channels, in.size() - in_at));
        out_at += chunked.process(part, std::span(got).subspan(out_at));
        in_at += part.size();
      }
      out_at += chunked.process(std::span(in).subspan(in_at), std::span(got).subspan(out_at));
      got.resize(out_at);
      EXPECT_EQ(got, expected);
      chunked.reset();
    }
  }
}

TEST(RateConverter, RefusesPartFramesAndShortOutput) {
  RateConverter rc(48000, 2);
  std::vector<float> in(601, 0.1f);  // 300 frames and half of one
  std::vector<float> out(100);
  EXPECT_EQ(rc.process(in, out), 0u);
  in.resize(600);
  const size_t room = rc.max_output(in.size());
  ASSERT_GT(room, 30u);  // 50, less the filter's delay
  std::vector<float> small(room - 1);
  EXPECT_EQ(rc.process(in, small), 0u);
  EXPECT_EQ(rc.process(in, out), room);
}

TEST(RateConverter, FlatTo3kHzAnd70dBDownFrom5kHz) {
  for (int rate : kRates) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    RateConverter rc(rate, 2);
    for (double hz : {200.0, 1000.0, 2000.0, 3000.0, PassbandHz(rate)}) {
      if (hz > PassbandHz(rate)) continue;
      EXPECT_NEAR(GainDb(rc, hz), 0.0, 0.1) << hz << " Hz";
    }
    if (rate == 8000) continue;
    for (double hz : {5000.0, 5500.0, 7000.0, 9000.0, 12000.0, 20000.0, 40000.0}) {
      if (hz >= rate / 2.0) continue;
      EXPECT_LT(GainDb(rc, hz), -70.0) << hz << " Hz";
    }
  }
}

TEST(RateConverter, ChannelsAreMixedToTheirMean) {
  RateConverter rc(48000, 2);
  std::vector<float> in(9600);
  for (size_t f = 0; f < in.size() / 2; ++f) {
    in[2 * f] = 0.6f;  // left: 0.6 steady, right: silent
  }
  const auto out = Convert(rc, in);
  ASSERT_GT(out.size(), 700u);
  EXPECT_NEAR(out.back(), 0.3f, 1e-4f);
}

// What comes out is what a recording made at 8000 Hz of the same sound holds, at the
// same instants: the filter's delay is taken out, so a transmission keeps its
// symbol timing whatever rate it was recorded at.
TEST(RateConverter, SamplesFallAtTheInstantsOfAn8000HzRecording) {
  for (int rate : {48000, 96000, 44100, 11025, 16000, 44056, 7940, 7999, 8001, 192001}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    RateConverter rc(rate, 1);
    const auto out = Convert(rc, Tone(rate, 1, 1234.5, 1.0, 0.5));
    const auto direct = Tone(8000, 1, 1234.5, 1.0, 0.5);
    ASSERT_GT(out.size(), 7900u);
    double worst = 0;
    for (size_t i = 100; i < 7800; ++i)
      worst = std::max(worst, std::fabs(double{out[i]} - direct[i]));
    EXPECT_LT(worst, 1e-3);
  }
}

}  // namespace
}  // namespace kavel
