// The symbol synchroniser: refused settings, chunking and reset, and on a baseband
// of raised-cosine symbols at any timing, blocks that each hold one symbol read at
// its centre.
#include "dsp/symbol_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace kavel {
namespace {

constexpr size_t kSps = kPhaseSamplesPerSymbol;

// A filtered BPSK31 baseband at 16 samples a symbol: raised-cosine transitions
// between the levels (0 a reversal, 1 steady), the first centre `centre` samples
// in, the carrier turning by `turn` radians a symbol, plus noise of sd `noise`.
// `sps` samples a symbol stands for a sender whose clock is off ours.
std::vector<std::complex<float>> Baseband(const std::vector<int>& bits, double centre,
                                          double turn = 0.3, double noise = 0, size_t total = 0,
                                          double sps = kSps) {
  std::vector<double> levels;
  double level = 1;
  for (int b : bits) {
    if (b == 0) level = -level;
    levels.push_back(level);
  }
  const size_t n = total ? total
                         : static_cast<size_t>(centre + static_cast<double>(bits.size() + 2) * sps);
  std::vector<std::complex<float>> out(n);
  std::mt19937 rng(5);
  std::normal_distribution<double> gauss(0, noise);
  for (size_t i = 0; i < n; ++i) {
    const double t = (static_cast<double>(i) - centre) / sps;  // symbols after the first centre
    double a = 0;
    if (t >= -1 && t < static_cast<double>(levels.size())) {
      const double k = std::floor(t);
      const double w = 0.5 * (1 - std::cos(std::numbers::pi * (t - k)));
      const double from = k < 0 ? 0 : levels[static_cast<size_t>(k)];
      const double to =
          k + 1 < static_cast<double>(levels.size()) ? levels[static_cast<size_t>(k + 1)] : 0;
      a = from + (to - from) * w;
    }
    const std::complex<double> z = a * std::polar(1.0, turn * t + 0.7);
    out[i] = {static_cast<float>(z.real() + (noise > 0 ? gauss(rng) : 0)),
              static_cast<float>(z.imag() + (noise > 0 ? gauss(rng) : 0))};
  }
  return out;
}

std::vector<uint8_t> Synchronise(SymbolSync& s, const std::vector<std::complex<float>>& in) {
  std::vector<uint8_t> out(in.size());
  EXPECT_EQ(s.process(in, out), in.size());
  return out;
}

// 32 reversals, then a mix of steady and reversed symbols.
std::vector<int> Preamble32ThenData(size_t data) {
  std::vector<int> bits(32, 0);
  std::mt19937 rng(9);
  for (size_t i = 0; i < data; ++i) bits.push_back(static_cast<int>(rng() & 1));
  return bits;
}

TEST(SymbolSync, RefusesBadConfiguration) {
  struct Bad {
    double acquire, track, depth;
  };
  for (const Bad& b : {Bad{0, 32, 0.3}, Bad{-1, 32, 0.3}, Bad{8, 4, 0.3}, Bad{4, 32, 0},
                       Bad{4, 32, 0.6}, Bad{NAN, 32, 0.3}}) {
    SCOPED_TRACE(testing::Message() << b.acquire << " " << b.track << " " << b.depth);
    EXPECT_THROW(SymbolSync(SymbolSync::Config{b.acquire, b.track, b.depth}),
                 std::invalid_argument);
  }
  EXPECT_NO_THROW(SymbolSync(SymbolSync::Config{4, 4, 0.5}));
}

TEST(SymbolSync, UnevenChunksAndResetMatchOneFreshRun) {
  const auto in = Baseband(Preamble32ThenData(60), 37.3, 0.4, 0.2);
  SymbolSync whole;
  const auto expected = Synchronise(whole, in);

  SymbolSync chunked;
  std::vector<uint8_t> got(in.size());
  size_t at = 0;
  for (size_t n : {1u, 15u, 16u, 7u, 300u, 0u, 33u}) {
    EXPECT_EQ(chunked.process(std::span(in).subspan(at, n), std::span(got).subspan(at)), n);
    at += n;
  }
  chunked.process(std::span(in).subspan(at), std::span(got).subspan(at));
  EXPECT_EQ(got, expected);

  whole.reset();
  EXPECT_EQ(Synchronise(whole, in), expected);
}

TEST(SymbolSync, TooSmallOutputConsumesNothing) {
  SymbolSync s;
  const std::vector<std::complex<float>> in(20, {1.0f, 0.0f});
  std::vector<uint8_t> out(19);
  EXPECT_EQ(s.process(in, out), 0u);
}

// Signed change from a to b in phase units, -128..127.
int Change(uint8_t a, uint8_t b) { return static_cast<int8_t>(static_cast<uint8_t>(b - a)); }

// Whatever the timing, each block holds one value, and block to block the change is
// the symbol's: half a turn for a reversal, nothing for a steady one (plus the
// carrier's turn), so every sent bit can be read off whole blocks in order.
TEST(SymbolSync, EachBlockHoldsOneSymbolWhateverTheTiming) {
  const auto bits = Preamble32ThenData(96);
  const double turn = 0.3;  // radians a symbol: 1.5 Hz off
  const int turn_units = static_cast<int>(std::lround(turn * 128 / std::numbers::pi));
  for (double centre : {20.0, 24.0, 27.5, 28.0, 31.9, 33.0}) {
    SCOPED_TRACE(centre);
    SymbolSync s;
    const auto out = Synchronise(s, Baseband(bits, centre, turn));
    std::vector<int> read;
    for (size_t b = 1; b + 1 < out.size() / kSps; ++b) {
      for (size_t i = 1; i < kSps; ++i) ASSERT_EQ(out[b * kSps + i], out[b * kSps]) << b;
      const int change = Change(out[(b - 1) * kSps], out[b * kSps]);
      // A symbol read at its centre: within a few units of the ideal.
      const int off_steady = std::abs(change - turn_units);
      const int off_reversal =
          std::abs(static_cast<int8_t>(static_cast<uint8_t>(change - turn_units - 128)));
      if (b > 6 && read.size() < bits.size()) {
        ASSERT_LE(std::min(off_steady, off_reversal), 3) << "block " << b << " change " << change;
      }
      read.push_back(off_steady < off_reversal ? 1 : 0);
    }
    // The data part, found whole and in order in what was read.
    // The last symbols fade out with the signal's end.
    const std::vector<int> data(bits.begin() + 32, bits.end() - 2);
    bool found = false;
    for (size_t at = 0; at + data.size() <= read.size() && !found; ++at) {
      found = std::equal(data.begin(), data.end(), read.begin() + static_cast<long>(at));
    }
    EXPECT_TRUE(found);
    // The centre it found, against the true one (modulo a block).
    const double err = std::remainder(s.centre() - centre, static_cast<double>(kSps));
    EXPECT_LT(std::abs(err), 0.5) << s.centre();
  }
}

// A sender 3000 ppm fast or slow: its centres run two whole symbols past the
// blocks over this text. Every symbol still comes out once, as one run of a
// single reading 15 to 17 samples long, and the runs' changes read back every
// bit sent, none doubled or lost where the timing wraps.
TEST(SymbolSync, ASenderWhoseClockRunsOffHasEachSymbolSentOnce) {
  const auto bits = Preamble32ThenData(720);
  const double turn = 0.3;
  const int turn_units = static_cast<int>(std::lround(turn * 128 / std::numbers::pi));
  for (double ppm : {3000.0, -3000.0}) {
    SCOPED_TRACE(ppm);
    SymbolSync s;
    const auto out = Synchronise(s, Baseband(bits, 21.0, turn, 0, 0, kSps / (1 + ppm * 1e-6)));
    std::vector<size_t> lengths;
    std::vector<uint8_t> runs;
    for (size_t i = 0; i < out.size(); ++i) {
      if (i == 0 || out[i] != out[i - 1]) {
        runs.push_back(out[i]);
        lengths.push_back(0);
      }
      ++lengths.back();
    }
    // From the first runs (the timing settling) to the last (the signal fading out).
    for (size_t r = 4; r + 2 < lengths.size(); ++r) {
      ASSERT_GE(lengths[r], 15u) << "run " << r;
      ASSERT_LE(lengths[r], 17u) << "run " << r;
    }
    std::vector<int> read;
    for (size_t r = 1; r < runs.size(); ++r) {
      const int change = Change(runs[r - 1], runs[r]);
      read.push_back(std::abs(change - turn_units) < 64 ? 1 : 0);
    }
    const std::vector<int> data(bits.begin() + 32, bits.end() - 2);
    bool found = false;
    for (size_t at = 0; at + data.size() <= read.size() && !found; ++at) {
      found = std::equal(data.begin(), data.end(), read.begin() + static_cast<long>(at));
    }
    EXPECT_TRUE(found);
  }
}

// A second station half a symbol from the first, after a short pause: its preamble
// moves the timing over within a few symbols, so most of it still reads as reversals.
TEST(SymbolSync, ANewStationAtAnotherTimingIsTakenOverWithinItsPreamble) {
  const std::vector<int> first = Preamble32ThenData(64);
  std::vector<int> second(32, 0);
  second.insert(second.end(), first.begin() + 32, first.end());
  auto a = Baseband(first, 20.0, 0.3);
  const size_t start = (a.size() / kSps + 5) * kSps;
  const auto b = Baseband(second, 20.0 + 8.0, -0.2, 0, 0);
  a.resize(start, {0, 0});
  a.insert(a.end(), b.begin(), b.end());
  SymbolSync s;
  const auto out = Synchronise(s, a);
  // Reversals read in a row within the second preamble.
  int run = 0, best = 0;
  for (size_t blk = start / kSps + 1; blk < (start + 32 * kSps) / kSps + 2; ++blk) {
    const int change = Change(out[(blk - 1) * kSps], out[blk * kSps]);
    run = std::abs(change) > 64 ? run + 1 : 0;
    best = std::max(best, run);
  }
  EXPECT_GE(best, 24);
  EXPECT_LT(std::abs(std::remainder(s.centre() - 28.0, 16.0)), 0.5) << s.centre();
}

// Noise alone, with no timing worth the name: the decisions lean toward "steady" (as
// the running phase made them), so 18 reversals in a row, which open the terminal's
// carrier detect, stay as rare as they were; a clean signal that follows is read
// without the lean (a plain coin flip would give 50 % and a third more openings).
TEST(SymbolSync, NoiseAloneLeansTowardSteadyAndASignalAfterItDoesNot) {
  std::mt19937 rng(21);
  std::normal_distribution<float> gauss(0, 1);
  constexpr size_t kBlocks = 200000;
  std::vector<std::complex<float>> in(kBlocks * kSps);
  for (auto& x : in) x = {gauss(rng), gauss(rng)};
  const auto signal = Baseband(Preamble32ThenData(96), 24.0, 0.3);
  in.insert(in.end(), signal.begin(), signal.end());
  SymbolSync s;
  const auto out = Synchronise(s, in);
  size_t reversals = 0;
  for (size_t b = 1; b < kBlocks; ++b) {
    reversals += std::abs(Change(out[(b - 1) * kSps], out[b * kSps])) > 64;
  }
  const double share = static_cast<double>(reversals) / (kBlocks - 1);
  EXPECT_LT(share, 0.495);  // a coin flip: 0.5 +- 0.0011 over these blocks
  EXPECT_GT(share, 0.47);   // still a spread on the scope, not a steady carrier
  // The data part of the signal: each block against the last within a few units of
  // the ideal, as without the noise before it.
  const int turn_units = static_cast<int>(std::lround(0.3 * 128 / std::numbers::pi));
  for (size_t b = kBlocks + 48; b < kBlocks + 120; ++b) {
    const int change = Change(out[(b - 1) * kSps], out[b * kSps]);
    const int off_steady = std::abs(change - turn_units);
    const int off_reversal =
        std::abs(static_cast<int8_t>(static_cast<uint8_t>(change - turn_units - 128)));
    ASSERT_LE(std::min(off_steady, off_reversal), 2) << "block " << b - kBlocks;
  }
}

}  // namespace
}  // namespace kavel
