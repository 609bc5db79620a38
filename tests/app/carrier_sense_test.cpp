// The whole terminal with the signal detector beside its modem (OfflineTerminal, as
// kavel-decode and the wav path run it), on signals from the independent generator:
// a station joined mid-over is read, a carrier that vanishes leaves (almost) nothing
// behind, a preamble a few hertz off is caught, and what is not a signal opens nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/offline_terminal.h"
#include "bench/bench_tools.h"
#include "bench/psk_generator.h"
#include "tests/support/generated_air.h"
#include "terminal/terminal.h"

namespace kavel {
namespace {

constexpr double kRate = testing::kAirRate;
constexpr double kRxHz = 1000;
const std::string kDataDir = std::string(KAVEL_SOURCE_DIR) + "/data";

using testing::Air;

const bench::Varicode& Code() { return testing::AirCode(); }

struct Heard {
  std::string text;
  double first_dcd_s = -1;  // when carrier detect first opened
  int openings = 0;
  double rx_hz = 0;  // where the receiver ended
};

Heard Listen(const std::vector<float>& audio, bool afc = true, bool sense = true) {
  Heard heard;
  OfflineTerminal terminal;
  OfflineSettings settings;
  settings.freq_hz = kRxHz;
  settings.afc = afc;
  settings.signal_sense = sense;
  std::string error;
  EXPECT_TRUE(terminal.Start(
      settings, kDataDir, [&](uint8_t c) { heard.text.push_back(static_cast<char>(c)); }, &error))
      << error;
  bool was = false;
  for (size_t at = 0; at < audio.size(); at += 16) {
    terminal.Receive(std::span(audio).subspan(at, std::min<size_t>(16, audio.size() - at)));
    const bool on = terminal.terminal().receiver().DcdOn();
    if (on && !was) {
      ++heard.openings;
      if (heard.first_dcd_s < 0) heard.first_dcd_s = static_cast<double>(at + 16) / kRate;
    }
    was = on;
  }
  heard.rx_hz = terminal.terminal().tuner().RxFreq();
  return heard;
}

bench::PskStation Station(double hz, double start_s, const std::string& text, double phase) {
  return testing::AirStation(hz, start_s, text, phase);
}

// A station that keyed up 5 s before we listen is read from its next characters on,
// with no preamble to open carrier detect.
TEST(CarrierSenseTest, AStationJoinedMidOverIsRead) {
  const std::string text =
      "this station keyed up long before anyone listened and the terminal reads it anyway "
      "from the middle of the over onward without waiting for a preamble that never comes";
  for (double snr : {10.0, 0.0}) {
    SCOPED_TRACE(snr);
    const bench::PskStation s = Station(kRxHz + 0.4, -5.0, text, 1.1);
    const double end = s.start_s + bench::StationSeconds(s, Code());
    const Heard heard = Listen(Air({s}, end + 1.5, snr, 11));
    ASSERT_GT(heard.first_dcd_s, 0);
    EXPECT_LT(heard.first_dcd_s, 1.5);
    // The last three quarters of the text must be there whole.
    const std::string tail = text.substr(text.size() / 4);
    ASSERT_GE(heard.text.size(), tail.size());
    EXPECT_LE(bench::EditDistance(tail, heard.text.substr(heard.text.size() - tail.size())), 1u)
        << heard.text;
    // Without the detector the receiver's own rules never open.
    EXPECT_TRUE(Listen(Air({s}, end + 1.5, snr, 11), true, false).text.empty());
  }
}

// A carrier that stops without its postamble is followed by a minute of noise: the
// receiver's rules alone print junk throughout; with the detector nearly nothing.
TEST(CarrierSenseTest, AVanishedCarrierLeavesAlmostNothingOverAMinuteOfNoise) {
  const std::string text = "de station going away with no postamble at all";
  bench::PskStation s = Station(kRxHz - 0.6, 0.5, text, 0.3);
  s.postamble_s = 0;
  const double end = s.start_s + bench::StationSeconds(s, Code());
  const std::vector<float> audio = Air({s}, end + 60, 10, 12);
  const Heard heard = Listen(audio);
  ASSERT_GE(heard.text.size(), text.size() - 2);
  EXPECT_LE(bench::EditDistance(text, heard.text.substr(0, text.size())), 2u) << heard.text;
  EXPECT_LE(heard.text.size(), text.size() + 3) << heard.text;
  EXPECT_GT(Listen(audio, true, false).text.size(), text.size() + 100);
}

// An over that ends in noise, with its postamble (16 steady symbols, short of the
// receiver's 18) or with none: exactly its text is shown each time, neither its last
// character lost nor one the decoder makes of the noise just after it.
TEST(CarrierSenseTest, AnOverEndingInNoiseShowsItsTextAndNothingAfter) {
  const std::string text = "73 de station, the last character stays";
  std::mt19937_64 rng(17);
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    const double start = 0.5 + std::uniform_real_distribution<double>(0, 0.032)(rng);
    const double phase = std::uniform_real_distribution<double>(0, 6.28)(rng);
    bench::PskStation s = Station(kRxHz + 0.3, start, text, phase);
    if (run % 2 == 1) s.postamble_s = 0;
    const double end = s.start_s + bench::StationSeconds(s, Code());
    EXPECT_EQ(Listen(Air({s}, end + 3, 0, rng())).text, text);
  }
}

// A 1 s preamble 4 Hz off at -8 dB is caught, at random timing and phase, and AFC with
// the capture brings the receiver to the carrier; with AFC off nothing moves.
TEST(CarrierSenseTest, APreambleFourHertzOffIsCaught) {
  std::mt19937_64 rng(13);
  int caught = 0;
  constexpr int kRuns = 8;
  for (int run = 0; run < kRuns; ++run) {
    const double start = 0.5 + std::uniform_real_distribution<double>(0, 0.032)(rng);
    const double phase = std::uniform_real_distribution<double>(0, 6.28)(rng);
    const bench::PskStation s = Station(kRxHz + 4, start, "cq cq cq de test", phase);
    const double end = s.start_s + bench::StationSeconds(s, Code());
    const std::vector<float> audio = Air({s}, end + 1.5, -8, rng());
    const Heard heard = Listen(audio);
    const double caught_by = start + 36 / 31.25;  // the preamble and 4 symbols
    if (heard.first_dcd_s > 0 && heard.first_dcd_s <= caught_by) ++caught;
    EXPECT_NEAR(heard.rx_hz, kRxHz + 4, 1.0);
    if (run == 0) {
      EXPECT_DOUBLE_EQ(Listen(audio, false).rx_hz, kRxHz);
    }
  }
  EXPECT_GE(caught, kRuns - 1);
}

// A preamble 10 Hz off is caught and the receiver brought to it: the steady symbols
// it read there before the capture are no postamble, and the text is read.
TEST(CarrierSenseTest, APreambleTenHertzOffIsReadAfterItsCapture) {
  const std::string text = "cq cq cq de test test k";
  std::mt19937_64 rng(16);
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    const double start = 0.5 + std::uniform_real_distribution<double>(0, 0.032)(rng);
    const double phase = std::uniform_real_distribution<double>(0, 6.28)(rng);
    const bench::PskStation s = Station(kRxHz + 10, start, text, phase);
    const double end = s.start_s + bench::StationSeconds(s, Code());
    const Heard heard = Listen(Air({s}, end + 1.5, -6, rng()));
    EXPECT_LE(bench::EditDistance(text, heard.text), 2u) << heard.text;
    EXPECT_NEAR(heard.rx_hz, kRxHz + 10, 1.0);
  }
}

// What is not a BPSK31 signal opens nothing: noise, and a steady carrier on RX.
TEST(CarrierSenseTest, NoiseAndASteadyCarrierOpenNothing) {
  std::vector<float> noise = Air({}, 60, 0, 14);
  std::vector<float> carrier = Air({}, 30, 10, 15);
  for (size_t i = 0; i < carrier.size(); ++i)
    carrier[i] += static_cast<float>(std::cos(2 * std::numbers::pi * (kRxHz + 2) * i / kRate));
  for (const auto* audio : {&noise, &carrier}) {
    const Heard heard = Listen(*audio);
    EXPECT_EQ(heard.openings, 0);
    EXPECT_TRUE(heard.text.empty()) << heard.text;
    EXPECT_DOUBLE_EQ(heard.rx_hz, kRxHz);
  }
}

}  // namespace
}  // namespace kavel
