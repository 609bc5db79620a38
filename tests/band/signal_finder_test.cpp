// The signal finder on bands made by the independent generator, with noise: eight
// stations across the band at -6..+10 dB found within 1 Hz, a pair 40 Hz apart, a
// steady carrier passed over, noise alone showing nothing, a station shown only after
// several lines and forgotten a minute after it stops, a receiver's station kept in
// order of frequency; and the block's properties.
#include "band/signal_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "band/spectrum.h"
#include "bench/psk_generator.h"

namespace kavel::band {
namespace {

bench::Varicode ShippedVaricode() {
  bench::Varicode code;
  std::string error;
  EXPECT_TRUE(
      bench::LoadVaricode(std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &code, &error))
      << error;
  return code;
}

const std::string kText =
    "cq cq cq de k1abc k1abc pse k. name is ann, qth near the river, rig 50 watts into a dipole. "
    "thanks for the call and the report, condx poor today but copy is fine here 73";

// Audio through a spectrum into the finder, as the band view will drive them.
struct Chain {
  // Must stay declared before finder, whose initialiser reads it: members are built in the order
  // of their declaration.
  Spectrum spectrum;
  SignalFinder finder{FinderConfig::For(spectrum)};
  std::vector<float> lines, floors;

  // The buffers are sized for the lines this call can complete, and only the n lines really
  // written go on to the finder. Spectrum and finder keep their state between calls, so a band may
  // be fed in pieces.
  void Feed(std::span<const float> audio) {
    lines.resize(spectrum.lines_for(audio.size()) * spectrum.bins());
    floors.resize(spectrum.lines_for(audio.size()));
    const size_t n = spectrum.process(audio, lines, floors);
    finder.process(std::span(lines).first(n * spectrum.bins()));
  }
};

// Works on its own copy and returns it, so tones can be stacked by passing the result back in.
std::vector<float> Sine(std::vector<float> audio, double hz, double amplitude) {
  for (size_t i = 0; i < audio.size(); ++i) {
    audio[i] += static_cast<float>(
        amplitude * std::sin(2 * 3.141592653589793 * hz * static_cast<double>(i) / 8000));
  }
  return audio;
}

// Morse keyed at `wpm` on a carrier of `amplitude` at hz, with 5 ms edges, over and over.
std::vector<float> Morse(std::vector<float> audio, double hz, double amplitude, double wpm) {
  const std::string pattern = "-.-. --.-  -.-. --.-  -.. .  -.- .---- .- -... -.-.  -.-    ";
  // A dit is one unit down and one up, a dash three down and one up. Each space adds two more up,
  // so a letter gap is 1 + 2 = 3 units and a double space makes 5.
  std::vector<int> units;  // key down or up, one a dit
  for (char c : pattern) {
    if (c == '.') units.insert(units.end(), {1, 0});
    if (c == '-') units.insert(units.end(), {1, 1, 1, 0});
    if (c == ' ') units.insert(units.end(), {0, 0});
  }
  // At 12 wpm a dit is 0.1 s, or 800 samples; at 30 wpm it is 0.04 s, or 320.
  const double dit_s = 1.2 / wpm;
  double envelope = 0;
  for (size_t i = 0; i < audio.size(); ++i) {
    const double t = static_cast<double>(i) / 8000;
    const int key = units[static_cast<size_t>(t / dit_s) % units.size()];
    // The envelope moves 1/40 a sample, so a full edge takes 40 samples, 5 ms at 8000 a second.
    // The cosine below rounds it, because hard keying would spread clicks over the band.
    envelope = std::clamp(envelope + (key ? 1.0 : -1.0) / 40, 0.0, 1.0);
    audio[i] +=
        static_cast<float>(amplitude * (0.5 - 0.5 * std::cos(3.141592653589793 * envelope)) *
                           std::sin(2 * 3.141592653589793 * hz * t));
  }
  return audio;
}

std::string Describe(const std::vector<Station>& stations) {
  std::string s;
  for (const auto& st : stations)
    s += std::to_string(st.centre_hz) + " Hz (" + std::to_string(st.level_db) + " dB)\n";
  return s;
}

// Checks that every expected frequency has one station within 1 Hz and that there are no others.
void ExpectStations(const std::vector<Station>& got, const std::vector<double>& expected) {
  SCOPED_TRACE(Describe(got));
  // With the counts equal and each expected frequency matched once, no extra station can be left
  // over, as long as the expected frequencies lie more than 2 Hz apart.
  EXPECT_EQ(got.size(), expected.size());
  for (double hz : expected) {
    int near = 0;
    for (const auto& s : got) near += std::fabs(s.centre_hz - hz) <= 1.0;
    EXPECT_EQ(near, 1) << "station at " << hz << " Hz";
  }
}

TEST(SignalFinder, RefusesSettingsOutOfRange) {
  struct Case {
    const char* what;
    FinderConfig config;
  };
  // Each configuration spoils one field and keeps the defaults for the rest; the name beside it
  // must turn up in the message.
  const Case cases[] = {
      {"bin width", {.bin_hz = 0}},
      {"bin width", {.bin_hz = 10}},
      {"first frequency", {.first_hz = -5}},
      {"bins", {.bins = 3}},
      {"line rate", {.line_rate = 0}},
      {"smoothing", {.smoothing = 0}},
      {"threshold", {.threshold = -1}},
      {"minimum width", {.min_width_hz = 20}},
      {"confirm lines", {.confirm_lines = 0}},
      {"drop time", {.drop_after_s = 0}},
      {"maximum stations", {.max_stations = 0}},
      {"carrier limit", {.max_carrier = 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      SignalFinder f(c.config);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
  }
}

// Eight stations 300..2700 Hz at -6..+10 dB (in 2500 Hz), each with its own start,
// symbol timing, clock error and a few tenths of a hertz off a round frequency.
std::vector<bench::PskStation> EightStations(unsigned seed) {
  // Offsets, starts, clock errors and phases come from one generator in a fixed order, so a seed
  // stands for one band; moving or adding a draw changes the values drawn after it.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> offset(-3, 3), start(0, 2), ppm(-50, 50), phase(0, 6.28);
  // Neighbours are 340 or 350 Hz apart, at least 334 after both offsets, so none can be taken for
  // another.
  const double freqs[] = {300, 640, 980, 1320, 1660, 2000, 2350, 2700};
  const double snrs[] = {-6, 10, -3, 6, 0, 3, 8, -6};
  std::vector<bench::PskStation> out;
  for (int i = 0; i < 8; ++i) {
    bench::PskStation s;
    s.freq_hz = freqs[i] + offset(rng);
    s.snr_db = snrs[i];
    s.text = kText;
    s.start_s = start(rng);
    s.clock_ppm = ppm(rng);
    s.phase = phase(rng);
    out.push_back(s);
  }
  return out;
}

TEST(SignalFinder, FindsEightStationsAcrossTheBandWithinOneHertz) {
  const auto code = ShippedVaricode();
  for (unsigned seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    const auto stations = EightStations(seed);
    Chain chain;
    chain.Feed(bench::GenerateBand(stations, {.seconds = 20, .seed = seed}, code));
    std::vector<double> expected;
    for (const auto& s : stations) expected.push_back(s.freq_hz);
    ExpectStations(chain.finder.stations(), expected);
  }
}

TEST(SignalFinder, FindsThirtyTwoStationsOnACrowdedBand) {
  // 80 Hz apart from 290 to 2770 Hz: their main lobes fill three quarters of the band.
  const auto code = ShippedVaricode();
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<bench::PskStation> stations;
  std::vector<double> expected;
  for (int i = 0; i < 32; ++i) {
    // The last station, i = 31, falls at 290 + 2480 = 2770 Hz plus less than one. Levels are drawn
    // from -6 to +10 dB, so a weak station can have a strong neighbour.
    bench::PskStation s{
        .freq_hz = 290 + 80 * i + unit(rng), .snr_db = -6 + 16 * unit(rng), .text = kText};
    s.start_s = 2 * unit(rng);
    s.clock_ppm = 100 * unit(rng) - 50;
    s.phase = 6 * unit(rng);
    stations.push_back(s);
    expected.push_back(s.freq_hz);
  }
  Chain chain;
  chain.Feed(bench::GenerateBand(stations, {.seconds = 15, .seed = 17}, code));
  ExpectStations(chain.finder.stations(), expected);
}

TEST(SignalFinder, FindsBothStationsFortyHertzApartAtEqualLevel) {
  const auto code = ShippedVaricode();
  for (double snr : {0.0, 6.0}) {
    SCOPED_TRACE(snr);
    // The two differ in start, clock and phase so that they are not keyed in step, although they
    // send the same text.
    const std::vector<bench::PskStation> pair = {
        {.freq_hz = 1200.4, .snr_db = snr, .text = kText, .start_s = 0.3, .clock_ppm = 20},
        {.freq_hz = 1240.4,
         .snr_db = snr,
         .text = kText,
         .start_s = 1.17,
         .clock_ppm = -30,
         .phase = 1}};
    Chain chain;
    chain.Feed(bench::GenerateBand(pair, {.seconds = 15, .seed = 5}, code));
    // One station merged at the middle, 1220.4 Hz, would fail both the count and the two matches.
    ExpectStations(chain.finder.stations(), {1200.4, 1240.4});
  }
}

// Two stations' reversals 55 to 65 Hz apart put their inner sidebands about a pair's
// width apart, half-way between them: that is no station of its own.
TEST(SignalFinder, ShowsNoStationBetweenTwoPreamblesSixtyHertzApart) {
  const auto code = ShippedVaricode();
  for (double gap : {57.0, 60.0, 63.0}) {
    SCOPED_TRACE(gap);
    const std::vector<bench::PskStation> pair = {
        {.freq_hz = 1100.3, .snr_db = 0, .text = kText, .start_s = 0.2, .clock_ppm = 20},
        {.freq_hz = 1100.3 + gap,
         .snr_db = 0,
         .text = kText,
         .start_s = 0.45,
         .clock_ppm = -30,
         .phase = 2}};
    Chain chain;
    // Until shortly after the preambles: a station shown then is still shown at the end.
    chain.Feed(bench::GenerateBand(pair, {.seconds = 4, .seed = 11}, code));
    ExpectStations(chain.finder.stations(), {pair[0].freq_hz, pair[1].freq_hz});
  }
}

// Two stations about 30 Hz apart keying up together share a reversal tone between
// them, twice as strong as their outer ones: both are shown from their preambles.
TEST(SignalFinder, FindsBothPreamblesOfStationsThirtyHertzApart) {
  const auto code = ShippedVaricode();
  for (double gap : {29.0, 31.25}) {
    SCOPED_TRACE(gap);
    const std::vector<bench::PskStation> pair = {
        {.freq_hz = 1379.1, .snr_db = 0, .text = kText, .start_s = 0.5, .clock_ppm = -22},
        {.freq_hz = 1379.1 + gap,
         .snr_db = 0,
         .text = kText,
         .start_s = 0.7,
         .clock_ppm = -32,
         .phase = 1.5}};
    Chain chain;
    chain.Feed(bench::GenerateBand(pair, {.seconds = 1.6, .seed = 9}, code));
    ExpectStations(chain.finder.stations(), {pair[0].freq_hz, pair[1].freq_hz});
  }
}

// Two stations 25 Hz apart make one broad hump, its centre between them. With a
// receiver reading the first at its own frequency (its AFC's), the second, keying up
// later, is found on its own, and the first stays where the receiver has it.
TEST(SignalFinder, FindsAStationTwentyFiveHertzFromOneAReceiverReads) {
  const auto code = ShippedVaricode();
  for (double gap : {-25.0, 25.0}) {
    SCOPED_TRACE(gap);
    const std::vector<bench::PskStation> pair = {
        {.freq_hz = 1300.6, .snr_db = 0, .text = kText, .start_s = 0.3, .clock_ppm = 20},
        {.freq_hz = 1300.6 + gap,
         .snr_db = 0,
         .text = kText,
         .start_s = 4.1,
         .clock_ppm = -30,
         .phase = 2}};
    const auto audio = bench::GenerateBand(pair, {.seconds = 20, .seed = 13}, code);
    Chain chain;
    const size_t hop = chain.spectrum.config().hop;
    for (size_t at = 0; at + hop <= audio.size(); at += hop) {
      chain.Feed(std::span(audio).subspan(at, hop));
      // A receiver locks onto its station once it is shown.
      if (const Station* first = chain.finder.Nearest(pair[0].freq_hz, 5); first != nullptr)
        chain.finder.Heard(first->id, pair[0].freq_hz);
    }
    ExpectStations(chain.finder.stations(), {pair[0].freq_hz, pair[1].freq_hz});
  }
}

// A receiver's AFC may carry its station past others; the list stays in order of
// frequency whichever way the station moved and however far, with the rest as it was.
TEST(SignalFinder, AHeardStationTakesItsPlaceInOrderOfFrequency) {
  const auto code = ShippedVaricode();
  const auto audio = bench::GenerateBand(EightStations(3), {.seconds = 8, .seed = 3}, code);
  Chain chain;
  chain.Feed(audio);
  const std::vector<Station> found = chain.finder.stations();
  ASSERT_GE(found.size(), 4u) << Describe(found);
  const size_t last = found.size() - 1;
  struct Move {
    const char* what;
    size_t from;  // place in the list of the station moved
    size_t past;  // place of the station it moves just past (itself: a small move)
  };
  const Move moves[] = {
      {"lowest past all the others", 0, last}, {"highest past all the others", last, 0},
      {"one past its upper neighbour", 1, 2},  {"one past its lower neighbour", 2, 1},
      {"one a little, passing none", 1, 1},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    const std::vector<Station> before = chain.finder.stations();
    const Station moved = before[move.from];
    const double hz = before[move.past].centre_hz + (move.past > move.from   ? 1.0
                                                     : move.past < move.from ? -1.0
                                                                             : 0.5);
    chain.finder.Heard(moved.id, hz);
    const std::vector<Station>& after = chain.finder.stations();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end(), [](const Station& a, const Station& b) {
      return a.centre_hz < b.centre_hz;
    })) << Describe(after);
    for (const Station& s : before) {
      const auto it =
          std::find_if(after.begin(), after.end(), [&](const Station& a) { return a.id == s.id; });
      ASSERT_NE(it, after.end()) << "station " << s.id << " lost";
      EXPECT_EQ(it->centre_hz, s.id == moved.id ? hz : s.centre_hz);
    }
  }
}

TEST(SignalFinder, PassesOverSteadyCarriersBesideAStation) {
  const auto code = ShippedVaricode();
  const std::vector<bench::PskStation> one = {
      {.freq_hz = 1500.2, .snr_db = 3, .text = kText, .start_s = 0.4}};
  auto audio = bench::GenerateBand(one, {.seconds = 12, .seed = 9}, code);
  audio = Sine(audio, 800.0, 0.3);    // far louder than the noise
  audio = Sine(audio, 2200.7, 0.01);  // about as loud as the station
  Chain chain;
  chain.Feed(audio);
  // Level cannot tell the quieter tone from the station, so the finder has to pass it over on some
  // other property of the signal.
  ExpectStations(chain.finder.stations(), {1500.2});
}

TEST(SignalFinder, PassesOverKeyedMorseBesideAStation) {
  const auto code = ShippedVaricode();
  const std::vector<bench::PskStation> one = {
      {.freq_hz = 1500.2, .snr_db = 0, .text = kText, .start_s = 0.4}};
  for (double wpm : {12.0, 20.0, 30.0}) {
    SCOPED_TRACE(wpm);
    // About the station's level and far above it.
    auto audio = bench::GenerateBand(one, {.seconds = 12, .seed = 8}, code);
    audio = Morse(audio, 900, 0.1, wpm);
    audio = Morse(audio, 2200, 0.3, wpm);
    Chain chain;
    chain.Feed(audio);
    ExpectStations(chain.finder.stations(), {1500.2});
  }
}

TEST(SignalFinder, NoiseAloneShowsNoStation) {
  // One chain serves the whole run, so its averages carry over from block to block; a fresh chain
  // each time would only test the first ten seconds.
  Chain chain;
  size_t ever = 0;
  for (unsigned block = 0; block < 30; ++block) {  // five minutes
    // A new seed for each block gives fresh noise rather than the same ten seconds 30 times. The
    // empty code is enough, since no station has text to send.
    chain.Feed(bench::GenerateBand({}, {.seconds = 10, .seed = 100 + block}, {}));
    // Keeps the largest count seen at the end of a block, so a station shown then and later
    // forgotten still fails the test.
    ever = std::max(ever, chain.finder.stations().size());
  }
  EXPECT_EQ(ever, 0u);
}

TEST(SignalFinder, ShowsAStationAfterSeveralLinesAndForgetsItTenSecondsAfterItStops) {
  const auto code = ShippedVaricode();
  const bench::PskStation s{
      .freq_hz = 1000.3, .snr_db = 6, .text = "cq cq de test k", .start_s = 0.5};
  const double on_air = s.start_s + bench::StationSeconds(s, code);
  const auto audio = bench::GenerateBand({s}, {.seconds = on_air + 20, .seed = 21}, code);
  Chain chain;
  const size_t hop = chain.spectrum.config().hop;
  double shown_at = -1, gone_at = -1;
  for (size_t at = 0; at + hop <= audio.size(); at += hop) {
    chain.Feed(std::span(audio).subspan(at, hop));
    const bool shown = !chain.finder.stations().empty();
    if (shown && shown_at < 0) shown_at = chain.finder.now_s();
    if (!shown && shown_at >= 0 && gone_at < 0) gone_at = chain.finder.now_s();
  }
  // Half a second after its first lines: the running average and the lines to confirm.
  EXPECT_GT(shown_at, s.start_s + 0.2);
  EXPECT_LT(shown_at, s.start_s + 1.5);
  EXPECT_GT(gone_at, on_air + 9);
  EXPECT_LT(gone_at, on_air + 12);
}

TEST(SignalFinder, UnevenChunksAndResetMatchOneFreshRun) {
  const auto code = ShippedVaricode();
  const auto audio = bench::GenerateBand(EightStations(3), {.seconds = 8, .seed = 3}, code);
  Spectrum spectrum;
  std::vector<float> lines(spectrum.lines_for(audio.size()) * spectrum.bins());
  std::vector<float> floors(spectrum.lines_for(audio.size()));
  // The spectrum runs once and both finders read the same lines, so a difference can only come
  // from the finder.
  const size_t n = spectrum.process(audio, lines, floors);
  const size_t w = spectrum.bins();

  // The doubles are compared with no tolerance: cutting the input differently must not change a
  // value, ids included.
  const auto same = [](const std::vector<Station>& a, const std::vector<Station>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].id != b[i].id || a[i].centre_hz != b[i].centre_hz ||
          a[i].level_db != b[i].level_db || a[i].last_seen_s != b[i].last_seen_s) {
        return false;
      }
    }
    return true;
  };
  SignalFinder whole(FinderConfig::For(spectrum));
  EXPECT_EQ(whole.process(lines), n);
  ASSERT_FALSE(whole.stations().empty());

  SignalFinder chunked(FinderConfig::For(spectrum));
  size_t at = 0;
  // at counts lines taken, and w turns it into floats. These chunks take 40 lines, starting at 0,
  // 1, 1, 8 and 38, with an empty one among them.
  for (size_t k : {1u, 0u, 7u, 30u, 2u}) {
    at += chunked.process(std::span(lines).subspan(at * w, k * w));
  }
  // A part line is not taken.
  EXPECT_EQ(chunked.process(std::span(lines).subspan(at * w, w - 1)), 0u);
  at += chunked.process(std::span(lines).subspan(at * w));
  EXPECT_EQ(at, n);
  EXPECT_TRUE(same(chunked.stations(), whole.stations()));

  // whole has already run over these lines, so matching chunked again needs reset to clear the
  // finder's history, its time and its ids.
  whole.reset();
  EXPECT_TRUE(whole.stations().empty());
  whole.process(lines);
  EXPECT_TRUE(same(chunked.stations(), whole.stations()));
}

}  // namespace
}  // namespace kavel::band
