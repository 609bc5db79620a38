// The signal detector on signals from the independent generator: what it takes for
// a signal and what it does not, how soon it lets one go, and where it finds a
// carrier off the receive frequency.
#include "modem/signal_sense.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/other_modes.h"
#include "bench/psk_generator.h"
#include "dsp/nco.h"
#include "dsp/taps.h"
#include "tests/support/generated_air.h"

namespace kavel {
namespace {

constexpr double kRate = 8000;
constexpr double kRxHz = 1000;
const uint32_t kRxWord = nco::HzToWord(kRxHz);
// How much later the detector's channel filter gives out a reading, in symbols.
constexpr double kFilterSymbols = (taps::kChannelFilterLength - 1) / 2.0 / 256.0;

using testing::Air;

const bench::Varicode& Code() { return testing::AirCode(); }

bench::PskStation Station(double hz, double start_s, const std::string& text) {
  bench::PskStation s;
  s.freq_hz = hz;
  s.start_s = start_s;
  s.text = text;
  s.phase = 0.7;
  return s;
}

// Feeds audio a symbol period at a time; the times (s) at which presence switched.
std::vector<double> Switches(SignalSense& sense, const std::vector<float>& audio) {
  std::vector<double> at;
  bool was = sense.present();
  for (size_t i = 0; i < audio.size(); i += 256) {
    sense.process(std::span(audio).subspan(i, std::min<size_t>(256, audio.size() - i)), kRxWord);
    if (sense.present() != was) at.push_back(static_cast<double>(i + 256) / kRate);
    was = sense.present();
  }
  return at;
}

TEST(SignalSenseTest, BadSettingsAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(SignalSense::Config&);
  };
  const Case cases[] = {
      {"window too short", [](SignalSense::Config& c) { c.window_symbols = 8; }},
      {"window too long", [](SignalSense::Config& c) { c.window_symbols = 65; }},
      {"close above open", [](SignalSense::Config& c) { c.close_coherence = 0.9; }},
      {"keep above open reversals", [](SignalSense::Config& c) { c.keep_reversals = 0.5; }},
      {"open spread above keep", [](SignalSense::Config& c) { c.open_spread = 2; }},
      {"no windows", [](SignalSense::Config& c) { c.open_windows = 0; }},
      {"close above open steadiness", [](SignalSense::Config& c) { c.close_steadiness = 0.8; }},
      {"keep above open dip", [](SignalSense::Config& c) { c.keep_dip = 0.3; }},
      {"capture beyond the coarse range", [](SignalSense::Config& c) { c.max_capture_hz = 40; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignalSense::Config config;
    c.spoil(config);
    EXPECT_THROW(SignalSense(kRxWord, config), std::invalid_argument);
  }
}

// What is not BPSK31 opens nothing: noise, a steady carrier, a Morse key, RTTY
// centred on the receive frequency and with its space there.
TEST(SignalSenseTest, WhatIsNotBpsk31IsNotTakenForASignal) {
  std::vector<float> noise = Air({}, 60, 0, 1);
  std::vector<float> carrier = Air({}, 30, 10, 2);
  for (size_t i = 0; i < carrier.size(); ++i)
    carrier[i] += static_cast<float>(std::cos(2 * std::numbers::pi * (kRxHz + 1) * i / kRate));
  // Morse at 20 wpm, a 60 ms dot: "CQ" over and over with word gaps.
  std::vector<float> morse = Air({}, 30, 10, 3);
  const std::string key = "1110101110100011101110101110000000";
  for (size_t i = 0; i < morse.size(); ++i) {
    if (key[(i / 480) % key.size()] == '1')
      morse[i] += static_cast<float>(std::cos(2 * std::numbers::pi * kRxHz * i / kRate));
  }
  const auto rtty = [](double centre_hz, unsigned seed) {
    bench::OtherSignal r;
    r.mode = bench::OtherMode::kRtty;
    r.centre_hz = centre_hz;
    r.seconds = 30;
    r.seed = seed;
    std::vector<double> sum(static_cast<size_t>(r.seconds * kRate), 0.0);
    bench::AddOther(r, kRate, sum);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::mt19937_64 rng(seed);
    std::vector<float> out(sum.size());
    for (size_t i = 0; i < sum.size(); ++i) out[i] = static_cast<float>(sum[i] + gauss(rng));
    return out;
  };
  const std::vector<float> rtty_centred = rtty(kRxHz, 8);
  const std::vector<float> rtty_space = rtty(kRxHz + 85, 9);
  const struct {
    const char* what;
    const std::vector<float>* audio;
  } cases[] = {{"noise", &noise},
               {"steady carrier", &carrier},
               {"Morse", &morse},
               {"RTTY centred", &rtty_centred},
               {"RTTY, space on RX", &rtty_space}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SignalSense sense(kRxWord);
    EXPECT_TRUE(Switches(sense, *c.audio).empty());
    EXPECT_EQ(sense.captures(), 0u);
  }
}

// Joined mid-over it is taken within about a second; when the carrier stops without
// a postamble it is let go within a second, counting back to about where it went.
TEST(SignalSenseTest, AStationMidOverIsTakenAndLetGoWhenItsCarrierStops) {
  bench::PskStation s = Station(kRxHz + 0.5, -4.0, "");
  s.text = "the station was on the air before we listened, and stops without a word";
  s.postamble_s = 0;
  const double end = s.start_s + bench::StationSeconds(s, Code());
  ASSERT_GT(end, 6.0);
  SignalSense sense(kRxWord);
  const std::vector<double> at = Switches(sense, Air({s}, end + 10, 0, 4));
  ASSERT_EQ(at.size(), 2u);
  EXPECT_LT(at[0], 1.2);
  EXPECT_GT(at[1], end);
  EXPECT_LT(at[1], end + 1.0);
  const double gone_s = sense.gone_symbols() / 31.25;
  EXPECT_NEAR(at[1] - gone_s, end, 0.2);
}

// A carrier that keys up off the receive frequency is found at its centre during
// its preamble, each side and as far as 15 Hz.
TEST(SignalSenseTest, ACarrierOffFrequencyIsCapturedAtItsCentre) {
  const double offsets[] = {-15, -10, -4, 4, 10, 15};
  for (double off : offsets) {
    SCOPED_TRACE(off);
    bench::PskStation s = Station(kRxHz + off, 0.5, "cq cq");
    SignalSense sense(kRxWord);
    const std::vector<float> audio = Air({s}, 1.5, -4, 5);  // 1 s of preamble
    Switches(sense, audio);
    ASSERT_GE(sense.captures(), 1u);
    EXPECT_NEAR(sense.captured_hz(), kRxHz + off, 0.8);
  }
}

// A clean station keying up 4 Hz off is taken once in its preamble and held to the
// end of its text: the noise before it keyed up does not count against it. A weak
// one is taken within its 1 s preamble nearly every time, at any timing.
TEST(SignalSenseTest, APreambleIsTakenOnceWithinItAndHeld) {
  {
    bench::PskStation s = Station(kRxHz + 4, 0.5, "held from the preamble to the end");
    s.postamble_s = 0;
    const double end = s.start_s + bench::StationSeconds(s, Code());
    SignalSense sense(kRxWord);
    const std::vector<double> at = Switches(sense, Air({s}, end, 10, 21));
    ASSERT_EQ(at.size(), 1u);
    EXPECT_LT(at[0], s.start_s + 24 / 31.25);
  }
  std::mt19937_64 rng(22);
  int caught = 0;
  constexpr int kRuns = 16;
  for (int run = 0; run < kRuns; ++run) {
    bench::PskStation s = Station(kRxHz + 4, 0.5, "cq cq");
    s.start_s += std::uniform_real_distribution<double>(0, 0.032)(rng);
    s.phase = std::uniform_real_distribution<double>(0, 6.28)(rng);
    SignalSense sense(kRxWord);
    const std::vector<double> at = Switches(sense, Air({s}, s.start_s + 1.2, -10, rng()));
    if (!at.empty() && at[0] <= s.start_s + 36 / 31.25) ++caught;
  }
  EXPECT_GE(caught, kRuns - 2);
}

// A weak preamble is captured at its own centre, never a fold (15.6 Hz) away, where
// the receiver would copy nothing: every capture over many keyings up, near and far.
TEST(SignalSenseTest, AWeakPreambleIsNeverCapturedAFoldAway) {
  std::mt19937_64 rng(23);
  int captures = 0;
  for (int run = 0; run < 24; ++run) {
    const double off = (run % 3 == 0 ? 1.5 : run % 3 == 1 ? -4.0 : 10.0) * (run % 2 ? -1 : 1);
    SCOPED_TRACE(off);
    bench::PskStation s = Station(kRxHz + off, 0.5, "cq");
    s.start_s += std::uniform_real_distribution<double>(0, 0.032)(rng);
    s.phase = std::uniform_real_distribution<double>(0, 6.28)(rng);
    s.preamble_s = 2.0;
    const std::vector<float> audio = Air({s}, s.start_s + 2.0, -10, rng());
    SignalSense sense(kRxWord);
    uint32_t seen = 0;
    for (size_t i = 0; i < audio.size(); i += 256) {
      sense.process(std::span(audio).subspan(i, std::min<size_t>(256, audio.size() - i)), kRxWord);
      if (sense.captures() != seen) {
        seen = sense.captures();
        ++captures;
        EXPECT_NEAR(sense.captured_hz(), kRxHz + off, 3.0);
      }
    }
  }
  EXPECT_GT(captures, 24);
}

// Where a signal went is counted back to within a symbol or two after the receive
// filter gave out its last symbol (the synchroniser reads it that much later),
// with or without a postamble: noise that agrees now and then by chance does not
// carry it further, where the terminal would show what it decoded of the noise.
TEST(SignalSenseTest, WhereASignalWentIsCountedBackCloselyEachTime) {
  std::mt19937_64 rng(5);
  for (int run = 0; run < 24; ++run) {
    SCOPED_TRACE(run);
    bench::PskStation s = Station(kRxHz + 0.5, 0.5, "the station stops without a word");
    s.start_s += std::uniform_real_distribution<double>(0, 0.032)(rng);
    s.postamble_s = run % 2 == 0 ? 0.5 : 0;
    const double end = s.start_s + bench::StationSeconds(s, Code());
    SignalSense sense(kRxWord);
    const std::vector<double> at = Switches(sense, Air({s}, end + 3, 0, rng()));
    ASSERT_EQ(at.size(), 2u);
    // Symbols after the filter gave out the last one the station sent.
    const double late = (at[1] - sense.gone_symbols() / 31.25 - end) * 31.25 - kFilterSymbols;
    EXPECT_GT(late, 0.0);
    EXPECT_LT(late, 2.0);
  }
}

// A strong station outside the channel, alone, from its preamble through its text:
// heard through a filter wider than the receiver's, its nearer preamble tone read as
// reversals a fold nearer, was taken, and captured the receiver onto nothing.
TEST(SignalSenseTest, AStationOutsideTheChannelIsNeitherTakenNorCaptured) {
  for (const double off : {40.0, -40.0, 50.0, -50.0}) {
    SCOPED_TRACE(off);
    bench::PskStation s = Station(kRxHz + off, 0.5, "a strong station beside us, keying on");
    s.phase = 2.5;
    const double end = s.start_s + bench::StationSeconds(s, Code());
    for (const uint64_t seed : {31u, 32u, 33u}) {
      SignalSense sense(kRxWord);
      EXPECT_TRUE(Switches(sense, Air({s}, end + 1, 10, seed)).empty());
      EXPECT_EQ(sense.captures(), 0u);
    }
  }
}

// Cut anywhere, the audio gives the same measures.
TEST(SignalSenseTest, UnevenSpansGiveTheSameResultAsOne) {
  bench::PskStation s = Station(kRxHz + 3, 0.3, "same either way");
  const std::vector<float> audio = Air({s}, 4, 0, 6);
  SignalSense whole(kRxWord), cut(kRxWord);
  whole.process(audio, kRxWord);
  std::mt19937 rng(7);
  for (size_t i = 0; i < audio.size();) {
    const size_t n = std::min<size_t>(audio.size() - i, rng() % 700);
    cut.process(std::span(audio).subspan(i, n), kRxWord);
    i += n;
  }
  EXPECT_EQ(whole.present(), cut.present());
  EXPECT_EQ(whole.changes(), cut.changes());
  EXPECT_EQ(whole.captures(), cut.captures());
  EXPECT_DOUBLE_EQ(whole.coherence(), cut.coherence());
  EXPECT_DOUBLE_EQ(whole.offset_hz(), cut.offset_hz());
}

}  // namespace
}  // namespace kavel
