// The phase demodulator: refused settings, chunking and reset, the phase sense
// against a carrier off frequency, and reversals read as half a turn.
#include "dsp/phase_demodulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "dsp/bpsk_modulator.h"
#include "dsp/nco.h"
#include "dsp/phase_units.h"
#include "dsp/taps.h"
#include "link/contract.h"

namespace kavel {
namespace {

std::vector<float> Tone(double hz, size_t n, double phase = 0.3) {
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i) {
    s[i] = static_cast<float>(0.5 * std::cos(2 * std::numbers::pi * hz * i / 8000.0 + phase));
  }
  return s;
}

std::vector<std::complex<float>> Baseband(PhaseDemodulator& d, const std::vector<float>& audio) {
  std::vector<std::complex<float>> out(d.max_output(audio.size()));
  EXPECT_EQ(d.process(audio, out), out.size());
  return out;
}

// The baseband's phase as the modem sends it, 256 units a turn.
std::vector<uint8_t> Demodulate(PhaseDemodulator& d, const std::vector<float>& audio) {
  std::vector<uint8_t> phase;
  for (std::complex<float> z : Baseband(d, audio)) phase.push_back(PhaseToByte(z.real(), z.imag()));
  return phase;
}

// Signed change from a to b in phase units, -128..127.
int Change(uint8_t a, uint8_t b) { return static_cast<int8_t>(static_cast<uint8_t>(b - a)); }

TEST(PhaseDemodulator, RefusesEmptyOrTooShortFilters) {
  EXPECT_THROW(PhaseDemodulator{std::span<const float>()}, std::invalid_argument);
  EXPECT_THROW(PhaseDemodulator{size_t{1}}, std::invalid_argument);
  EXPECT_NO_THROW(PhaseDemodulator{size_t{2}});
}

TEST(PhaseDemodulator, UnevenChunksAndResetMatchOneFreshRun) {
  const auto audio = Tone(1003.0, 4000);
  PhaseDemodulator whole;
  whole.set_freq_word(nco::HzToWord(1000.0));
  const auto expected = Baseband(whole, audio);
  ASSERT_EQ(expected.size(), 4000u / 16);

  PhaseDemodulator chunked;
  chunked.set_freq_word(nco::HzToWord(1000.0));
  std::vector<std::complex<float>> got(expected.size());
  size_t in_at = 0;
  size_t out_at = 0;
  for (size_t n : {1u, 15u, 16u, 7u, 300u, 0u, 33u}) {
    out_at += chunked.process(std::span(audio).subspan(in_at, n), std::span(got).subspan(out_at));
    in_at += n;
  }
  out_at += chunked.process(std::span(audio).subspan(in_at), std::span(got).subspan(out_at));
  EXPECT_EQ(out_at, expected.size());
  EXPECT_EQ(got, expected);

  whole.reset();
  EXPECT_EQ(Baseband(whole, audio), expected);
}

TEST(PhaseDemodulator, ARetuneAppliesToTheWholeWindowAtOnce) {
  // A tone 10 Hz above the receive frequency, then the receiver tuned onto it: the
  // first output after the retune already reads the tone on frequency, at its full
  // level and with its phase standing still, not a mixture of the two tunings.
  const auto audio = Tone(1210.0, 16000);
  PhaseDemodulator d;
  d.set_freq_word(nco::HzToWord(1200.0));
  const auto before = Baseband(d, std::vector<float>(audio.begin(), audio.begin() + 8000));
  ASSERT_FALSE(before.empty());
  d.set_freq_word(nco::HzToWord(1210.0));
  const auto after = Baseband(d, std::vector<float>(audio.begin() + 8000, audio.end()));
  ASSERT_GT(after.size(), 100u);
  const float level = std::abs(after.back());
  EXPECT_NEAR(level, 0.25f, 0.01f);  // half the tone's amplitude at unit gain
  for (size_t i = 0; i + 1 < after.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(std::abs(after[i]), level, 0.01f * level);
    EXPECT_LT(std::abs(Change(PhaseToByte(after[i].real(), after[i].imag()),
                              PhaseToByte(after[i + 1].real(), after[i + 1].imag()))),
              2);
  }
}

// A capture's step leaves the carrier's phase where it was: the filter reads its
// window about its centre, so a phase referred to the newest sample would jump by
// the step times the filter's delay (a third of a turn for 3 Hz through the channel
// filter), which the receiver reads as a symbol without a reversal.
TEST(PhaseDemodulator, ARetuneKeepsTheCarriersPhase) {
  for (const double step : {3.0, -3.0, 12.0}) {
    SCOPED_TRACE(step);
    const auto audio = Tone(1000.0 + step, 16000);
    PhaseDemodulator d;
    d.set_freq_word(nco::HzToWord(1000.0));
    const auto before = Baseband(d, std::vector<float>(audio.begin(), audio.begin() + 8000));
    d.set_freq_word(nco::HzToWord(1000.0 + step));
    const auto after = Baseband(d, std::vector<float>(audio.begin() + 8000, audio.end()));
    // Before, the phase turns by the offset each output (0.15 rad at 12 Hz); after,
    // it stands still: across the step it moves by about half a turn of before.
    const std::complex<float> turn = before.back() * std::conj(before[before.size() - 2]);
    const double jump =
        std::arg(after.front() * std::conj(before.back())) - std::arg(turn) / 2;
    EXPECT_LT(std::fabs(jump), 0.1);
  }
}

TEST(PhaseDemodulator, TooSmallOutputConsumesNothing) {
  PhaseDemodulator d;
  const auto audio = Tone(1000.0, 64);
  std::vector<std::complex<float>> out(3);
  EXPECT_EQ(d.process(audio, out), 0u);
  EXPECT_EQ(d.max_output(audio.size()), 4u);
}

TEST(PhaseDemodulator, PhaseFallsPerSymbolWhenTheCarrierIsAboveTheReceiveFrequency) {
  struct Case {
    double offset_hz;
  };
  constexpr Case kCases[] = {{2.0}, {-2.0}, {5.0}, {-7.5}, {0.0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.offset_hz);
    PhaseDemodulator d;
    d.set_freq_word(nco::HzToWord(1200.0));
    const auto out = Demodulate(d, Tone(1200.0 + c.offset_hz, 8000));
    // Over one symbol (32 ms) the phase moves by offset * 0.032 turns, against the offset.
    const double expected = -c.offset_hz * 0.032 * 256;
    for (size_t i = 100; i + 16 < out.size(); i += 37) {
      EXPECT_NEAR(Change(out[i], out[i + 16]), expected, 2.0) << i;
    }
  }
}

TEST(PhaseDemodulator, ReversalsReadAsHalfATurnAndSteadySymbolsAsNoChange) {
  BpskModulator m;
  const std::vector<uint8_t> syms = {SymSteady,  SymSteady,  SymSteady, SymReverse, SymSteady,
                                     SymReverse, SymReverse, SymSteady, SymSteady};
  std::vector<float> audio(syms.size() * 256);
  m.process(syms, nco::HzToWord(1000.0), audio);
  // Silence after, long enough for the filter to give out the last symbols read.
  audio.resize(audio.size() + taps::kChannelFilterLength, 0.0f);
  PhaseDemodulator d;
  d.set_freq_word(nco::HzToWord(1000.0));
  const auto out = Demodulate(d, audio);
  // Period k ends on the peak of symbol k's pulse; the channel filter's output holds
  // that peak half its length later.
  auto reads = [&](size_t k) {
    return out[(256 * (k + 1) + taps::kChannelFilterLength / 2) / 16 - 1];
  };
  for (size_t k = 2; k + 2 < syms.size(); ++k) {
    SCOPED_TRACE(k);
    const int change = Change(reads(k - 1), reads(k));
    if (syms[k] == SymReverse) {
      EXPECT_GT(std::abs(change), 120);
    } else {
      EXPECT_LT(std::abs(change), 8);
    }
  }
}

}  // namespace
}  // namespace kavel
