// The modem's receive side against a sender that is not on its clock: BPSK31 keyed
// here (raised-cosine transitions, its own carrier) with its symbols half a symbol
// and other fractions off the modem's periods. Each period's 16 phase samples must
// hold one symbol, so that whichever sample the terminal's clock decides on, it
// compares one whole symbol with the last.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "link/contract.h"
#include "modem/dsp_nco.h"
#include "modem/modem_core.h"

namespace kavel {
namespace {

constexpr size_t kPeriod = ModemCore::kSamplesPerSymbol;

// 0 a reversal, 1 steady; the first symbol's transition starts `lead` samples in.
std::vector<float> Key(const std::vector<int>& bits, double hz, size_t lead, double ppm = 0,
                       double noise_sd = 0, unsigned seed = 1) {
  const double symbol = static_cast<double>(kPeriod) * (1.0 - ppm * 1e-6);
  const size_t n =
      lead + static_cast<size_t>(symbol * static_cast<double>(bits.size() + 2)) + kPeriod;
  std::vector<float> audio(n);
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, noise_sd > 0 ? noise_sd : 1);
  std::vector<double> level(bits.size());
  double l = 1;
  for (size_t k = 0; k < bits.size(); ++k) level[k] = l = bits[k] ? l : -l;
  for (size_t i = 0; i < n; ++i) {
    const double t = (static_cast<double>(i) - static_cast<double>(lead)) / symbol;
    double a = 0;
    if (t >= 0 && t < static_cast<double>(bits.size() + 1)) {
      const auto k = static_cast<size_t>(t);
      const double w = 0.5 * (1 - std::cos(std::numbers::pi * (t - static_cast<double>(k))));
      const double from = k == 0 ? 0 : level[k - 1];
      const double to = k < bits.size() ? level[k] : 0;
      a = from + (to - from) * w;
    }
    double x =
        0.4 * a * std::cos(2 * std::numbers::pi * hz * static_cast<double>(i) / 8000.0 + 1.1);
    if (noise_sd > 0) x += gauss(rng);
    audio[i] = static_cast<float>(x);
  }
  return audio;
}

std::vector<uint8_t> Receive(const std::vector<float>& audio) {
  ModemCore modem(nco::HzToWord(1000.0));
  std::vector<uint8_t> phase;
  uint8_t b = 0;
  for (size_t at = 0; at + ModemCore::kBlock <= audio.size(); at += ModemCore::kBlock) {
    EXPECT_EQ(modem.Process(std::span(audio).subspan(at, ModemCore::kBlock), {}, std::span(&b, 1)),
              1u);
    phase.push_back(b);
  }
  return phase;
}

int Change(uint8_t a, uint8_t b) { return static_cast<int8_t>(static_cast<uint8_t>(b - a)); }

std::vector<int> Bits(size_t preamble, size_t data, unsigned seed) {
  std::vector<int> bits(preamble, 0);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < data; ++i) bits.push_back(static_cast<int>(rng() & 1));
  return bits;
}

// Half a symbol off the modem's clock (the worst place for a clock that has to be
// pulled there), and other places: after a few symbols every period holds one
// phase, the request bit aside, and the changes from period to period read back
// every symbol sent, at every one of the 16 samples.
TEST(ReceiveTiming, EveryPhaseSampleOfAPeriodReadsOneWholeSymbolWhateverTheSendersTiming) {
  const auto bits = Bits(32, 120, 3);
  for (size_t lead :
       {kPeriod * 4 + kPeriod / 2, kPeriod * 4, kPeriod * 4 + 37, kPeriod * 4 + 200}) {
    SCOPED_TRACE(lead);
    const auto phase = Receive(Key(bits, 1001.5, lead));
    const size_t periods = phase.size() / 16;
    std::vector<int> read;
    for (size_t p = 6 + 2; p < periods; ++p) {
      for (size_t i = 1; i < 16; ++i) {
        // Every sample of the period against the one a symbol earlier, as the terminal compares.
        ASSERT_EQ(phase[p * 16 + i] & 0xFE, phase[p * 16] & 0xFE)
            << "period " << p << " sample " << i;
      }
      read.push_back(std::abs(Change(phase[(p - 1) * 16] & 0xFE, phase[p * 16] & 0xFE)) > 64 ? 0
                                                                                             : 1);
    }
    // The last symbols fade out with the signal's end.
    const std::vector<int> data(bits.begin() + 32, bits.end() - 2);
    bool found = false;
    for (size_t at = 0; at + data.size() <= read.size() && !found; ++at) {
      found = std::equal(data.begin(), data.end(), read.begin() + static_cast<long>(at));
    }
    EXPECT_TRUE(found);
  }
}

// A station whose sound card runs 1000 ppm fast or slow slips a symbol against the
// modem's periods about every 30 s; the phases read must follow it with no more
// than a symbol lost or doubled at a slip, and no run of wrong reads.
TEST(ReceiveTiming, FollowsASenderWhoseClockIsAThousandPpmOff) {
  const auto bits = Bits(32, 2400, 11);  // 78 s: at least two slips
  for (double ppm : {1000.0, -1000.0}) {
    SCOPED_TRACE(ppm);
    const auto phase = Receive(Key(bits, 1000.5, kPeriod * 3 + 90, ppm));
    std::vector<int> read;
    for (size_t p = 1; p < phase.size() / 16; ++p) {
      read.push_back(std::abs(Change(phase[(p - 1) * 16] & 0xFE, phase[p * 16] & 0xFE)) > 64 ? 0
                                                                                             : 1);
    }
    // Walk sent and read together; at a mismatch, step over one symbol sent or read,
    // or read one for one or for two sent (a slip), whichever brings them back in
    // line for the next 32.
    size_t s = 40, r = 0;
    while (r < read.size() &&
           !std::equal(bits.begin() + 40, bits.begin() + 72, read.begin() + static_cast<long>(r)))
      ++r;
    ASSERT_LT(r, read.size());
    int slips = 0;
    auto agree = [&](size_t si, size_t ri) {
      for (size_t k = 0; k < 32; ++k) {
        if (si + k >= bits.size() - 4 || ri + k >= read.size()) return true;
        if (bits[si + k] != read[ri + k]) return false;
      }
      return true;
    };
    while (s < bits.size() - 4 && r < read.size()) {
      if (bits[s] == read[r]) {
        ++s, ++r;
        continue;
      }
      ++slips;
      ASSERT_LE(slips, 6) << "at symbol " << s;
      bool back = false;
      for (auto [ds, dr] : {std::pair{1, 0}, {0, 1}, {1, 1}, {2, 1}}) {
        if (agree(s + static_cast<size_t>(ds), r + static_cast<size_t>(dr))) {
          s += static_cast<size_t>(ds);
          r += static_cast<size_t>(dr);
          back = true;
          break;
        }
      }
      ASSERT_TRUE(back) << "wrong reads past a slip at symbol " << s;
    }
    EXPECT_GE(slips, 1);
  }
}

}  // namespace
}  // namespace kavel
