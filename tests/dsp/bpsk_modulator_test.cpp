// The modulator: refused settings, chunking and reset, the envelope through a
// reversal and at key-down/key-up, phase continuity and the carrier frequency.
#include "dsp/bpsk_modulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "link/contract.h"
#include "dsp/nco.h"

namespace kavel {
namespace {

constexpr size_t kPeriod = kAudioSamplesPerSymbol;
const uint32_t k1000Hz = nco::HzToWord(1000.0);

std::vector<float> Modulate(BpskModulator& m, const std::vector<uint8_t>& syms, uint32_t word) {
  std::vector<float> out(syms.size() * kPeriod);
  EXPECT_EQ(m.process(syms, word, out), out.size());
  return out;
}

// Largest magnitude in [from, to).
float Peak(const std::vector<float>& s, size_t from, size_t to) {
  float p = 0;
  for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(s[i]));
  return p;
}

TEST(BpskModulator, RefusesAmplitudeOutsideUnitRange) {
  for (float a : {0.0f, -0.5f, 1.01f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(a);
    EXPECT_THROW(BpskModulator{a}, std::invalid_argument);
  }
  EXPECT_NO_THROW(BpskModulator{1.0f});
}

TEST(BpskModulator, UnevenChunksAndResetMatchOneFreshRun) {
  const std::vector<uint8_t> syms = {SymOff, SymSteady,  SymReverse, SymReverse, SymSteady,
                                     SymOff, SymReverse, SymSteady,  SymOff};
  BpskModulator whole;
  const auto expected = Modulate(whole, syms, k1000Hz);

  BpskModulator chunked;
  std::vector<float> got(expected.size());
  size_t at = 0;
  size_t sym_at = 0;
  for (size_t n : {1u, 3u, 0u, 2u, 3u}) {
    at += chunked.process(std::span(syms).subspan(sym_at, n), k1000Hz, std::span(got).subspan(at));
    sym_at += n;
  }
  EXPECT_EQ(at, expected.size());
  EXPECT_EQ(got, expected);

  whole.reset();
  EXPECT_EQ(Modulate(whole, syms, k1000Hz), expected);
}

TEST(BpskModulator, WritesOnlyWholePeriodsThatFit) {
  BpskModulator m;
  std::vector<float> out(kPeriod + 100, 7.0f);
  const uint8_t syms[] = {SymSteady, SymSteady};
  EXPECT_EQ(m.process(syms, k1000Hz, out), kPeriod);
  EXPECT_EQ(out[kPeriod], 7.0f);
}

TEST(BpskModulator, ReversalPassesThroughZeroAndSteadyHoldsFullAmplitude) {
  BpskModulator m(0.5f);
  // Off, key down (ramp), steady, reversal, steady, key up (ramp), off.
  const auto s =
      Modulate(m, {SymOff, SymSteady, SymSteady, SymReverse, SymSteady, SymOff, SymOff}, k1000Hz);
  EXPECT_EQ(Peak(s, 0, kPeriod), 0.0f);
  // No click at key-down: the first samples stay tiny.
  EXPECT_LT(Peak(s, kPeriod, kPeriod + 8), 0.01f);
  EXPECT_NEAR(Peak(s, 2 * kPeriod, 3 * kPeriod), 0.5f, 0.01f);
  // Halfway through the reversal period the envelope is through zero.
  EXPECT_LT(Peak(s, 3 * kPeriod + 126, 3 * kPeriod + 131), 0.02f);
  EXPECT_NEAR(Peak(s, 4 * kPeriod, 5 * kPeriod), 0.5f, 0.01f);
  // Key-up ramps to nothing by the end of its period.
  EXPECT_LT(Peak(s, 6 * kPeriod - 8, 6 * kPeriod), 0.01f);
  EXPECT_EQ(Peak(s, 6 * kPeriod, 7 * kPeriod), 0.0f);
  EXPECT_FALSE(m.carrier_on());
}

TEST(BpskModulator, ReversalInvertsTheCarrierAndSteadyKeepsIt) {
  BpskModulator m(1.0f);
  const auto s =
      Modulate(m, {SymSteady, SymSteady, SymReverse, SymSteady, SymReverse, SymSteady}, k1000Hz);
  // At 1000 Hz a period is 32 whole cycles, so samples whole periods apart line up.
  for (size_t n : {0u, 10u, 77u, 200u}) {
    SCOPED_TRACE(n);
    EXPECT_NEAR(s[3 * kPeriod + n], -s[kPeriod + n], 1e-3f);  // one reversal: inverted
    EXPECT_NEAR(s[5 * kPeriod + n], s[kPeriod + n], 1e-3f);   // two: back again
  }
  EXPECT_TRUE(m.carrier_on());
}

TEST(BpskModulator, CarrierRunsAtTheFrequencyWordWithoutPhaseJumps) {
  BpskModulator m(1.0f);
  const uint32_t word = nco::HzToWord(1500.0);
  const auto s = Modulate(m, {SymSteady, SymSteady, SymSteady, SymSteady}, word);
  int crossings = 0;
  for (size_t i = 2 * kPeriod + 1; i < 4 * kPeriod; ++i) {
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    // A steady carrier's next sample follows from the last two (no phase step).
    if (i >= 2 * kPeriod + 2) {
      const float predicted =
          2.0f * std::cos(2.0f * 3.14159265f * 1500.0f / 8000.0f) * s[i - 1] - s[i - 2];
      EXPECT_NEAR(s[i], predicted, 0.01f) << i;
    }
  }
  // 1500 Hz over 64 ms: 96 cycles, two crossings each.
  EXPECT_NEAR(crossings, 192, 2);
}

TEST(BpskModulator, ValuesThatAreNoSymbolKeyTheCarrierOff) {
  BpskModulator m;
  const auto s = Modulate(m, {SymSteady, 1, 1, 7}, k1000Hz);
  EXPECT_EQ(Peak(s, 2 * kPeriod, 4 * kPeriod), 0.0f);
}

}  // namespace
}  // namespace kavel
