#include "dsp/msdd.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <stdexcept>
#include <vector>

#include "dsp/symbol_centres.h"

namespace kavel {
namespace {

// BPSK readings turning by `turn` a symbol, in noise.
std::vector<std::complex<float>> Readings(size_t n, double turn, double noise, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, noise);
  std::bernoulli_distribution flip(0.5);
  std::vector<std::complex<float>> x(n);
  double sign = 1;
  for (size_t k = 0; k < n; ++k) {
    if (flip(rng)) sign = -sign;
    const auto z = sign * std::polar(1.0, turn * static_cast<double>(k)) +
                   std::complex<double>(gauss(rng), gauss(rng));
    x[k] = std::complex<float>(z);
  }
  return x;
}

std::vector<SoftSymbol> Detect(MultiSymbolDetector& d, const std::vector<std::complex<float>>& x) {
  std::vector<SoftSymbol> out(x.size());
  EXPECT_EQ(d.process(x, out), x.size());
  return out;
}

void ExpectSame(const std::vector<SoftSymbol>& a, const std::vector<SoftSymbol>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].metric, b[k].metric) << k;
    EXPECT_EQ(a[k].steady, b[k].steady) << k;
    EXPECT_EQ(a[k].plain_steady, b[k].plain_steady) << k;
  }
}

TEST(MultiSymbolDetectorTest, RefusesTimeConstantsBelowOneSymbol) {
  EXPECT_THROW(MultiSymbolDetector({.reference_symbols = 0.5}), std::invalid_argument);
  EXPECT_THROW(MultiSymbolDetector({.turn_symbols = 0}), std::invalid_argument);
  EXPECT_NO_THROW(MultiSymbolDetector({.reference_symbols = 1, .turn_symbols = 1}));
}

TEST(MultiSymbolDetectorTest, UnevenChunksAndResetReadAsOneFreshRun) {
  const auto x = Readings(300, 0.3, 0.4, 5);
  MultiSymbolDetector whole;
  const auto expected = Detect(whole, x);
  MultiSymbolDetector chunked;
  std::vector<SoftSymbol> got(x.size());
  for (size_t at = 0, n = 1; at < x.size(); at += n, n = n % 7 + 2) {
    n = std::min(n, x.size() - at);
    chunked.process(std::span(x).subspan(at, n), std::span(got).subspan(at, n));
  }
  ExpectSame(expected, got);
  Detect(whole, Readings(50, -0.7, 1.0, 9));
  whole.reset();
  ExpectSame(expected, Detect(whole, x));
}

// With a look-ahead each metric comes that many readings late, against a reference
// from both sides; at the end the held ones are drained against what came after
// them, so every reading gets its metric once and in order, and the detector starts
// afresh.
TEST(MultiSymbolDetectorTest, LookAheadGivesEveryMetricLateAndDrainsTheRest) {
  const auto x = Readings(200, 0.1, 0.05, 3);
  MultiSymbolDetector d({.lookahead = 12});
  const auto soft = Detect(d, x);
  EXPECT_EQ(d.held(), 12u);
  std::vector<float> metrics;
  for (size_t k = 12; k < x.size(); ++k) metrics.push_back(soft[k].metric);
  std::vector<float> rest(20);
  rest.resize(d.Drain(rest));
  ASSERT_EQ(rest.size(), 12u);
  metrics.insert(metrics.end(), rest.begin(), rest.end());
  EXPECT_EQ(d.held(), 0u);
  // Nearly clean readings: each metric's sign follows the data's changes exactly.
  for (size_t k = 1; k < x.size(); ++k) {
    const bool steady = (x[k] * std::conj(x[k - 1])).real() >= 0;
    EXPECT_EQ((metrics[k] >= 0) == (metrics[k - 1] >= 0), steady) << k;
  }
  for (size_t k = 0; k < 12; ++k) EXPECT_EQ(soft[k].metric, 0.0f) << k;
  // After the drain, as new.
  MultiSymbolDetector fresh({.lookahead = 12});
  ExpectSame(Detect(fresh, x), Detect(d, x));
}

// The point of the reference: against a turning carrier in noise, its symbol
// metrics keep the data's changes where one symbol against the last misreads more.
TEST(MultiSymbolDetectorTest, ReadsChangesMoreOftenRightThanSymbolAgainstSymbol) {
  const double turn = 0.5;  // about 2.5 Hz off
  std::mt19937 rng(11);
  std::normal_distribution<double> gauss(0, 0.3);  // Es/N0 7.4 dB
  std::bernoulli_distribution flip(0.5);
  std::vector<std::complex<float>> x;
  std::vector<bool> steady;
  double sign = 1;
  for (int k = 0; k < 4000; ++k) {
    const bool reverse = flip(rng);
    if (reverse) sign = -sign;
    steady.push_back(!reverse);
    x.emplace_back(sign * std::polar(1.0, turn * k) + std::complex<double>(gauss(rng), gauss(rng)));
  }
  MultiSymbolDetector d;
  const auto soft = Detect(d, x);
  const size_t late = MultiSymbolDetector::Config{}.lookahead;
  int coherent_wrong = 0, differential_wrong = 0;
  for (size_t k = 100; k + late < x.size(); ++k) {
    const bool coherent_steady =
        (soft[k + late].metric >= 0) == (soft[k + late - 1].metric >= 0);
    coherent_wrong += coherent_steady != steady[k];
    differential_wrong += soft[k].steady != steady[k];
  }
  EXPECT_NEAR(d.turn(), turn, 0.05);
  EXPECT_LT(coherent_wrong * 4, differential_wrong * 3)
      << coherent_wrong << " against " << differential_wrong;
}

TEST(SymbolCentresTest, UnevenChunksAndResetReadAsOneFreshRun) {
  std::vector<std::complex<float>> baseband(16 * 80);
  for (size_t i = 0; i < baseband.size(); ++i) {
    const double sym = static_cast<double>(i) / 16.0 + 0.3;
    baseband[i] = std::complex<float>(std::polar(1.0, 0.05 * static_cast<double>(i)) *
                                      std::cos(3.14159265 * sym));
  }
  SymbolCentres whole;
  std::vector<std::complex<float>> expected(whole.max_output(baseband.size()));
  // One reading a symbol, the first once the timing has a block to go on.
  expected.resize(whole.process(baseband, expected));
  ASSERT_GE(expected.size(), 79u);
  ASSERT_LE(expected.size(), 80u);
  SymbolCentres chunked;
  std::vector<std::complex<float>> got;
  std::vector<std::complex<float>> out(8);
  for (size_t at = 0, n = 3; at < baseband.size(); at += n, n = n % 23 + 5) {
    n = std::min(n, baseband.size() - at);
    const size_t w = chunked.process(std::span(baseband).subspan(at, n), out);
    got.insert(got.end(), out.begin(), out.begin() + static_cast<long>(w));
  }
  EXPECT_EQ(got, expected);
  whole.reset();
  std::vector<std::complex<float>> again(whole.max_output(baseband.size()));
  again.resize(whole.process(baseband, again));
  EXPECT_EQ(again, expected);
  std::vector<std::complex<float>> small(1);
  EXPECT_EQ(whole.process(std::span(baseband).first(40), small), 0u);
}

}  // namespace
}  // namespace kavel
