// The band spectrum: refused settings, chunking and reset, where a sine's peak reads,
// the noise floor on white noise with stations on it (and the same bits as a plain
// running sum gives), a -10 dB station standing out, lines without room counted.
#include "band/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/psk_generator.h"

namespace kavel::band {
namespace {

std::vector<float> Noise(size_t n, double sigma, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, sigma);
  std::vector<float> out(n);
  for (auto& v : out) v = static_cast<float>(gauss(rng));
  return out;
}

std::vector<float> Sine(size_t n, double hz, double amplitude) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 8000.0));
  }
  return out;
}

struct Lines {
  std::vector<float> power;
  std::vector<float> floors;
  size_t count = 0;
};

Lines Analyse(Spectrum& s, const std::vector<float>& audio) {
  Lines l;
  l.power.resize(s.lines_for(audio.size()) * s.bins());
  l.floors.resize(s.lines_for(audio.size()));
  l.count = s.process(audio, l.power, l.floors);
  return l;
}

bench::Varicode ShippedVaricode() {
  bench::Varicode code;
  std::string error;
  EXPECT_TRUE(
      bench::LoadVaricode(std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &code, &error))
      << error;
  return code;
}

TEST(Spectrum, RefusesSettingsOutOfRange) {
  struct Case {
    const char* what;
    SpectrumConfig config;
  };
  const Case cases[] = {
      {"sample rate", {.sample_rate = 0}},
      {"sample rate", {.sample_rate = std::numeric_limits<double>::quiet_NaN()}},
      {"FFT size", {.fft_size = 32}},
      {"hop", {.hop = 0}},
      {"hop", {.fft_size = 256, .hop = 257}},
      {"low frequency", {.low_hz = -1}},
      {"high frequency", {.low_hz = 500, .high_hz = 400}},
      {"high frequency", {.high_hz = 4001}},
      {"floor smoothing", {.floor_smoothing = 0}},
      {"floor smoothing", {.floor_smoothing = 1.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Spectrum s(c.config);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
}

TEST(Spectrum, DefaultCoversTheBandFastAndFineEnough) {
  Spectrum s;
  EXPECT_GE(s.line_rate(), 10.0);
  EXPECT_LE(s.bin_hz(), 31.25 / 4);  // the idle sidebands land four bins apart or more
  // The first and last bins at or inside 100 and 3000 Hz.
  EXPECT_GE(s.frequency(0), 100.0);
  EXPECT_LT(s.frequency(0), 100.0 + s.bin_hz());
  EXPECT_LE(s.frequency(static_cast<double>(s.bins() - 1)), 3000.0);
  EXPECT_GT(s.frequency(static_cast<double>(s.bins() - 1)), 3000.0 - s.bin_hz());
  EXPECT_NEAR(s.index_of(s.frequency(12.25)), 12.25, 1e-9);
}

TEST(Spectrum, UnevenChunksAndResetMatchOneFreshRun) {
  auto audio = Noise(20000, 0.1, 7);
  const auto tone = Sine(audio.size(), 1234.5, 0.3);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] += tone[i];
  Spectrum whole;
  const Lines expected = Analyse(whole, audio);
  ASSERT_EQ(expected.count, 20000u / 512u);

  Spectrum chunked;
  Lines got;
  got.power.resize(expected.power.size());
  got.floors.resize(expected.floors.size());
  size_t at = 0;
  size_t lines = 0;
  for (size_t n : {1u, 511u, 0u, 3000u, 700u, 15788u}) {
    const auto in = std::span<const float>(audio).subspan(at, n);
    const size_t w = chunked.process(in, std::span(got.power).subspan(lines * chunked.bins()),
                                     std::span(got.floors).subspan(lines));
    lines += w;
    at += n;
  }
  ASSERT_EQ(at, audio.size());
  EXPECT_EQ(lines, expected.count);
  EXPECT_EQ(got.power, expected.power);
  EXPECT_EQ(got.floors, expected.floors);

  whole.reset();
  const Lines again = Analyse(whole, audio);
  EXPECT_EQ(again.power, expected.power);
  EXPECT_EQ(again.floors, expected.floors);
  EXPECT_EQ(whole.noise_floor(), expected.floors.back());
}

TEST(Spectrum, SinePeakReadsWithinATenthOfAHertz) {
  for (double hz : {300.0, 1000.0, 1001.95, 1500.4, 2699.1, 2980.6}) {
    SCOPED_TRACE(hz);
    Spectrum s;
    const Lines l = Analyse(s, Sine(8000, hz, 0.5));
    const auto last = std::span<const float>(l.power).subspan((l.count - 1) * s.bins(), s.bins());
    const double nearest = std::round(s.index_of(hz));
    const size_t k = static_cast<size_t>(nearest);
    size_t peak = k;
    for (size_t i = k - 2; i <= k + 2; ++i) {
      if (last[i] > last[peak]) peak = i;
    }
    EXPECT_NEAR(s.frequency(InterpolatePeak(last, peak)), hz, 0.1);
    // A sine of amplitude A on a bin reads A^2 / 4 there (less between bins).
    EXPECT_LE(last[peak], 0.0625 * 1.01);
    EXPECT_GE(last[peak], 0.0625 * 0.4);
  }
}

TEST(Spectrum, NoiseFloorIsTheMeanNoisePowerOfABinWithStationsOn) {
  constexpr double kSigma = 0.05;
  // Hann window: the sum of its squares is 3/8 n, of the window 1/2 n.
  const double expected = kSigma * kSigma * (3.0 / 8.0 * 2048) / (0.25 * 2048 * 2048);
  auto audio = Noise(8000 * 10, kSigma, 3);
  for (double hz : {500.0, 1200.0, 2100.0}) {
    const auto tone = Sine(audio.size(), hz, 0.2);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] += tone[i];
  }
  Spectrum s;
  const Lines l = Analyse(s, audio);
  EXPECT_NEAR(s.noise_floor(), expected, 0.1 * expected);
  // The mean of the bins away from the tones is the floor too.
  double sum = 0;
  size_t n = 0;
  for (size_t line = l.count / 2; line < l.count; ++line) {
    for (size_t i = 0; i < s.bins(); ++i) {
      const double f = s.frequency(static_cast<double>(i));
      if (std::fabs(f - 500) < 30 || std::fabs(f - 1200) < 30 || std::fabs(f - 2100) < 30) continue;
      sum += l.power[line * s.bins() + i];
      ++n;
    }
  }
  EXPECT_NEAR(sum / static_cast<double>(n), expected, 0.05 * expected);
}

TEST(Spectrum, NoiseFloorHoldsWhenStationsFillMostOfTheBand) {
  // 32 stations 90 Hz apart fill two thirds of 100..3000 Hz with their main lobes. The
  // same noise is analysed alone for the true floor.
  const auto code = ShippedVaricode();
  std::vector<bench::PskStation> stations;
  for (int i = 0; i < 32; ++i) {
    stations.push_back({.freq_hz = 160 + 90.0 * i,
                        .snr_db = 10,
                        .text = "cq cq de test pse k",
                        .start_s = 0.01 * i});
  }
  const bench::BandSettings band{.seconds = 5, .seed = 6};
  const auto noisy = bench::GenerateBand(stations, band, code);
  auto quiet = band;
  quiet.noise = false;
  const auto clean = bench::GenerateBand(stations, quiet, code);
  // Both are scaled to the same peak: find the noisy file's scale of the clean signal.
  double num = 0, den = 0;
  for (size_t i = 0; i < clean.size(); ++i) {
    num += double{noisy[i]} * clean[i];
    den += double{clean[i]} * clean[i];
  }
  std::vector<float> noise(noisy.size());
  for (size_t i = 0; i < noisy.size(); ++i)
    noise[i] = static_cast<float>(noisy[i] - num / den * clean[i]);
  Spectrum with_stations, alone;
  Analyse(with_stations, noisy);
  Analyse(alone, noise);
  // The skirts of stations this close lift what is left between them a little; a floor
  // read from a rank (the median, the lowest fifth) would read three to four times high.
  const double ratio = with_stations.noise_floor() / alone.noise_floor();
  EXPECT_GT(ratio, 0.9);
  EXPECT_LT(ratio, 1.8);
}

TEST(Spectrum, StationTenDecibelsBelowTheNoiseIn3kHzStandsAboveTheFloor) {
  const auto code = ShippedVaricode();
  bench::PskStation station{
      .freq_hz = 1500.3, .snr_db = -10, .text = "cq cq de test test test pse k"};
  bench::BandSettings band{.seconds = 6, .reference_hz = 3000, .seed = 11};
  Spectrum s;
  const Lines l = Analyse(s, bench::GenerateBand({station}, band, code));
  // Every line from the second on: the mean over the station's +-16 Hz against the
  // floor, and the same over an empty stretch of band.
  size_t bright = 0, total = 0;
  for (size_t line = 16; line < l.count; ++line) {
    const auto p = std::span<const float>(l.power).subspan(line * s.bins(), s.bins());
    const auto mean_over = [&](double centre) {
      double sum = 0;
      int n = 0;
      for (double f = centre - 16; f <= centre + 16; f += s.bin_hz()) {
        sum += p[static_cast<size_t>(std::lround(s.index_of(f)))];
        ++n;
      }
      return sum / n / l.floors[line];
    };
    bright += mean_over(1500.3) > 2.0 && mean_over(2200) < 2.0;
    ++total;
  }
  EXPECT_GE(bright, total * 9 / 10) << bright << " of " << total;
}

TEST(Spectrum, CountsLinesWithoutRoomAndTreatsNonFiniteSamplesAsSilence) {
  Spectrum s;
  std::vector<float> audio(2048, 0.0f);
  audio[100] = std::numeric_limits<float>::quiet_NaN();
  audio[200] = std::numeric_limits<float>::infinity();
  std::vector<float> out(s.bins() * 2 + 5);
  EXPECT_EQ(s.process(audio, out), 2u);
  EXPECT_EQ(s.lines_dropped(), 2u);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(s.noise_floor(), 0.0f);
}

// NoiseFloorOf as first written: one running sum, in the order nth_element leaves.
double PlainFloorOf(const std::vector<float>& line) {
  std::vector<float> v(line);
  for (auto& x : v)
    if (!std::isfinite(x)) x = 0;
  const size_t n = v.size();
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / 5), v.end());
  double mean = v[n / 5] / -std::log(0.8);
  const double kept = 1 - 2.0 * std::exp(-2.0) / (1 - std::exp(-2.0));
  for (int round = 0; round < 8 && mean > 0; ++round) {
    double sum = 0;
    size_t count = 0;
    for (float x : v) {
      if (x < 2.0 * mean) {
        sum += x;
        ++count;
      }
    }
    if (count < n / 20) break;
    const double next = sum / static_cast<double>(count) / kept;
    const bool settled = std::fabs(next - mean) < 1e-3 * mean;
    mean = next;
    if (settled) break;
  }
  float peak = 0;
  for (float x : v) peak = std::max(peak, x);
  return std::max(mean, peak * 1e-7);
}

TEST(Spectrum, NoiseFloorIsBitForBitThatOfOneRunningSum) {
  // The floor adds its bins in any order when that cannot change the sum; a line whose
  // weakest bin lies far enough under the noise makes the order matter, and must take
  // the plain sum. Each kind of line, many times over, with its weakest bin at a range
  // of depths around where the one gives way to the other.
  std::mt19937_64 rng(17);
  std::exponential_distribution<float> noise(1.0f);
  std::uniform_real_distribution<double> depth_db(-140.0, -40.0);
  struct Kind {
    const char* name;
    size_t bins;
    float station;  // level of every 40th bin, 0 for none
    bool deep_bin;  // one bin set depth_db under the noise
    bool negative;  // one bin below zero
  };
  const Kind kinds[] = {
      {"noise", 743, 0, false, false},       {"noise, one deep bin", 743, 0, true, false},
      {"stations", 743, 1e4f, false, false}, {"stations, one deep bin", 743, 1e4f, true, false},
      {"short line", 37, 0, true, false},    {"a negative bin", 743, 0, true, true},
  };
  for (const Kind& kind : kinds) {
    for (int run = 0; run < 300; ++run) {
      std::vector<float> line(kind.bins);
      for (auto& x : line) x = noise(rng) * 1e-6f;
      if (kind.station > 0)
        for (size_t i = 0; i < line.size(); i += 40) line[i] *= kind.station;
      if (kind.deep_bin)
        line[line.size() / 3] = static_cast<float>(1e-6 * std::pow(10.0, depth_db(rng) / 10));
      if (kind.negative) line[line.size() / 2] = -1e-7f;
      std::vector<float> scratch(line.size());
      const double floor = NoiseFloorOf(line, scratch);
      const double plain = PlainFloorOf(line);
      ASSERT_EQ(std::bit_cast<uint64_t>(floor), std::bit_cast<uint64_t>(plain))
          << kind.name << ", run " << run << ": " << floor << " against " << plain;
    }
  }
}

}  // namespace
}  // namespace kavel::band
