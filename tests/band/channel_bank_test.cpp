// The browser's channel bank on bands from the independent generator: every station
// found within 1 Hz and copied, the text's tail kept, the channel cap, a channel freed
// once its station is forgotten, noise alone showing nothing; and the block's three
// properties (bad configuration refused, any cut of the audio, reset).
#include "band/channel_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_tools.h"
#include "bench/other_modes.h"
#include "bench/psk_generator.h"
#include "platform/posix/posix_files.h"

namespace kavel::band {
namespace {

const std::string kAlphabetPath = std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat";

// The alphabet is loaded once and lives to the end of the program, since the banks are given only
// its address. EXPECT is used because gtest's ASSERT macros cannot stand in a function that
// returns a value.
const Alphabet& ShippedAlphabet() {
  static const Alphabet alphabet = [] {
    PosixFileSystem files;
    Alphabet a;
    EXPECT_TRUE(LoadAlphabet(&files, kAlphabetPath, &a));
    return a;
  }();
  return alphabet;
}

// The generator reads the same alphabet file through its own loader, so sender and receiver do not
// share one reading of it.
const bench::Varicode& GeneratorCode() {
  static const bench::Varicode code = [] {
    bench::Varicode c;
    std::string error;
    EXPECT_TRUE(bench::LoadVaricode(kAlphabetPath, &c, &error)) << error;
    return c;
  }();
  return code;
}

// Stations at odd frequencies, timings and clock errors, as other programs send them.
std::vector<bench::PskStation> Stations(const std::vector<double>& hz,
                                        const std::vector<double>& snr_db, double seconds) {
  std::vector<bench::PskStation> out;
  for (size_t i = 0; i < hz.size(); ++i) {
    bench::PskStation s;
    s.freq_hz = hz[i];
    s.snr_db = snr_db[i];
    s.start_s = 0.37 + 0.61 * static_cast<double>(i);
    // The clock errors alternate in sign and grow by 20 ppm: -20, +40, -60, +80 and -100 for five
    // stations.
    s.clock_ppm = (i % 2 ? 1 : -1) * 20.0 * static_cast<double>(i + 1);
    s.phase = 0.9 * static_cast<double>(i);
    s.text = bench::MakeText(200, 40 + static_cast<unsigned>(i));
    // The text loses a tenth at a time (200, 180, 162 characters) until the station ends at least
    // one second before the audio does, which leaves time for its last characters to come through.
    while (s.start_s + bench::StationSeconds(s, GeneratorCode()) > seconds - 1)
      s.text.resize(s.text.size() * 9 / 10);
    // Cutting back to the last space ends the text on a whole word. The text must still hold a
    // space, as npos would make resize throw.
    s.text.resize(s.text.find_last_of(' '));
    out.push_back(s);
  }
  return out;
}

std::vector<float> Band(const std::vector<bench::PskStation>& stations, double seconds,
                        uint64_t seed = 5) {
  return bench::GenerateBand(stations, {.seconds = seconds, .seed = seed}, GeneratorCode());
}

// Carriage returns in the copied text are dropped so that they do not count as copying errors.
std::string WithoutCr(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

// Everything a viewer sees, for comparing two runs.
std::string Snapshot(const ChannelBank& bank) {
  std::string s = "revision " + std::to_string(bank.revision()) + "\n";
  for (const BankChannel* c : bank.channels()) {
    char head[128];
    // %.17g carries a double without loss, so two snapshots match only if the frequencies are
    // equal to the last bit.
    std::snprintf(head, sizeof head, "%u %.17g %d %d %llu |", c->id, c->centre_hz, c->on_air,
                  c->dcd, static_cast<unsigned long long>(c->revision));
    s += head + c->text + "|\n";
  }
  return s;
}

TEST(ChannelBank, RefusesBadConfigurationNamingTheSetting) {
  struct Case {
    const char* word;  // in the message
    void (*spoil)(ChannelBankConfig&);
  };
  const Case cases[] = {
      {"sample rate", [](ChannelBankConfig& c) { c.spectrum.sample_rate = 11025; }},
      {"hop", [](ChannelBankConfig& c) { c.spectrum.hop = 500; }},
      {"hop", [](ChannelBankConfig& c) { c.spectrum.hop = 0; }},
      {"channels", [](ChannelBankConfig& c) { c.max_channels = 0; }},
      {"channels", [](ChannelBankConfig& c) { c.max_channels = 1025; }},
      {"text limit", [](ChannelBankConfig& c) { c.text_limit = 0; }},
      {"on-air hold", [](ChannelBankConfig& c) { c.on_air_hold_s = -1; }},
      {"on-air hold",
       [](ChannelBankConfig& c) { c.on_air_hold_s = std::numeric_limits<double>::infinity(); }},
      {"confirm symbols", [](ChannelBankConfig& c) { c.confirm_symbols = 0; }},
      {"confirm symbols", [](ChannelBankConfig& c) { c.soft_confirm_symbols = 257; }},
      {"time constants", [](ChannelBankConfig& c) { c.soft_detector.reference_symbols = 0.5; }},
      {"phase error", [](ChannelBankConfig& c) { c.max_phase_error = 65; }},
      {"phase error",
       [](ChannelBankConfig& c) { c.max_phase_error = std::numeric_limits<double>::quiet_NaN(); }},
      {"preroll", [](ChannelBankConfig& c) { c.preroll_s = 11; }},
      {"far decisions", [](ChannelBankConfig& c) { c.max_far_decisions = 64; }},
      {"filter taps", [](ChannelBankConfig& c) { c.filter_taps = 1; }},
      {"filter taps", [](ChannelBankConfig& c) { c.filter_taps = 1538; }},
      {"alphabet kind", [](ChannelBankConfig& c) { c.alphabet = static_cast<AlphabetKind>(7); }},
      // The spectrum's and the finder's own checks stand.
      {"high frequency", [](ChannelBankConfig& c) { c.spectrum.high_hz = 50; }},
      {"threshold", [](ChannelBankConfig& c) { c.finder.threshold = 0; }},
  };
  for (const Case& k : cases) {
    ChannelBankConfig config;
    k.spoil(config);
    try {
      ChannelBank bank(&ShippedAlphabet(), config);
      ADD_FAILURE() << "accepted a bad " << k.word;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(k.word), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(ChannelBank bank(nullptr), std::invalid_argument);
  EXPECT_NO_THROW(ChannelBank bank(&ShippedAlphabet()));
}

TEST(ChannelBank, FindsEveryStationWithinOneHertzAndCopiesIt) {
  constexpr double kSeconds = 40;
  const auto stations =
      Stations({412.6, 1003.2, 1461.9, 1501.4, 2288.3}, {-3, 10, 3, 3, 0}, kSeconds);
  const auto audio = Band(stations, kSeconds);
  ChannelBank bank(&ShippedAlphabet());
  // A small bank beside it keeps only the tail of the same text.
  ChannelBankConfig small;
  small.text_limit = 25;
  ChannelBank tail(&ShippedAlphabet(), small);
  bank.process(audio);
  tail.process(audio);

  // ASSERT, not EXPECT, because the loop below indexes both lists by station.
  ASSERT_EQ(bank.channels().size(), stations.size()) << Snapshot(bank);
  ASSERT_EQ(tail.channels().size(), stations.size());
  for (size_t i = 0; i < stations.size(); ++i) {
    const BankChannel& c = *bank.channels()[i];  // in order of frequency, as are the stations
    SCOPED_TRACE(stations[i].freq_hz);
    EXPECT_NEAR(c.centre_hz, stations[i].freq_hz, 1.0);
    const std::string got = WithoutCr(c.text);
    const double errors = static_cast<double>(bench::EditDistance(stations[i].text, got));
    // At most one edit in a hundred characters: a text of 162 allows 1.62, so one wrong character
    // passes and two fail.
    EXPECT_LE(errors, 0.01 * static_cast<double>(stations[i].text.size()))
        << "sent: " << stations[i].text << "\ngot:  " << got;
    // Guards the substr below, whose start would wrap round if the text were shorter than 25.
    ASSERT_GE(c.text.size(), 25u);
    EXPECT_EQ(tail.channels()[i]->text, c.text.substr(c.text.size() - 25));
  }
}

TEST(ChannelBank, RunsNoMoreChannelsThanAllowedAndFreesThemOnceTheStationIsForgotten) {
  constexpr double kSeconds = 20;
  // Built for 12 s, the stations end by 11 s of a 20 s band, so the 4 s drop time runs out well
  // before the audio does.
  const auto stations = Stations({600, 900, 1200}, {6, 6, 6}, 12);
  auto audio = Band(stations, kSeconds);
  ChannelBankConfig config;
  config.max_channels = 2;
  config.finder.drop_after_s = 4;
  ChannelBank bank(&ShippedAlphabet(), config);
  // The first 64000 samples are 8 s. All three stations have started by 1.59 s, yet only two may
  // hold channels.
  bank.process(std::span(audio).first(8 * 8000));
  ASSERT_EQ(bank.channels().size(), 2u) << Snapshot(bank);
  // The two found first: the stations start in order of frequency.
  EXPECT_NEAR(bank.channels()[0]->centre_hz, 600, 4);
  EXPECT_NEAR(bank.channels()[1]->centre_hz, 900, 4);
  for (const BankChannel* c : bank.channels()) {
    EXPECT_TRUE(c->on_air);
    EXPECT_FALSE(c->text.empty());
  }
  // The stations end before 12 s; four seconds of silence later all are forgotten.
  bank.process(std::span(audio).subspan(8 * 8000));
  EXPECT_TRUE(bank.channels().empty()) << Snapshot(bank);
}

TEST(ChannelBank, StationsThatNeverPauseCostAFixedAmount) {
  // Four stations keyed from start to end with no gap between overs: what the bank
  // holds must not grow with time (the text kept is its tail of text_limit bytes).
  constexpr double kSeconds = 100;
  std::vector<bench::PskStation> stations = Stations({500, 900, 1300, 1700}, {8, 8, 8, 8}, 1e9);
  for (size_t i = 0; i < stations.size(); ++i) {
    stations[i].start_s = 0.1 * static_cast<double>(i);
    stations[i].text = bench::MakeText(2000, 90 + static_cast<unsigned>(i));
  }
  const auto audio = Band(stations, kSeconds);
  ChannelBankConfig config;
  config.text_limit = 200;
  ChannelBank bank(&ShippedAlphabet(), config);
  bank.process(std::span(audio).first(30 * 8000));
  ASSERT_EQ(bank.channels().size(), stations.size()) << Snapshot(bank);
  const size_t early = bank.memory_bytes();
  bank.process(std::span(audio).subspan(30 * 8000));
  ASSERT_EQ(bank.channels().size(), stations.size()) << Snapshot(bank);
  for (const BankChannel* c : bank.channels()) EXPECT_EQ(c->text.size(), 200u);
  EXPECT_LE(bank.memory_bytes(), early + early / 100) << early;
}

TEST(ChannelBank, ShowsNothingOnNoiseAlone) {
  const auto audio = Band({}, 120, 11);
  ChannelBank bank(&ShippedAlphabet());
  bank.process(audio);
  EXPECT_TRUE(bank.channels().empty()) << Snapshot(bank);
  // The final list alone would miss a channel that had come and gone, so the revision must still
  // be 0 too.
  EXPECT_EQ(bank.revision(), 0u);
}

// Keyed FSK tones and bursts of noise bring the finder stations now and then, Morse and
// steady carriers are passed over by it; whatever the finder makes of them, no channel
// may be listed (and so none show a character) at any moment of the run.
TEST(ChannelBank, ListsNoChannelForOtherModes) {
  constexpr double kSeconds = 40;
  for (const auto mode : {bench::OtherMode::kRtty, bench::OtherMode::kFsk75,
                          bench::OtherMode::kMorse, bench::OtherMode::kCarrier,
                          bench::OtherMode::kBurst}) {
    SCOPED_TRACE(bench::OtherModeName(mode));
    std::vector<double> others(static_cast<size_t>(kSeconds * 8000), 0.0);
    for (int i = 0; i < 4; ++i) {
      bench::OtherSignal o;
      o.mode = mode;
      o.centre_hz = 600 + 600.0 * i + 3.3 * i;
      o.snr_db = 20.0 * i / 3;
      o.seconds = kSeconds;
      o.seed = 17 + static_cast<unsigned>(i);
      bench::AddOther(o, 8000, others);
    }
    const auto audio = bench::GenerateBand({}, {.seconds = kSeconds, .seed = 3}, GeneratorCode(),
                                           nullptr, &others);
    ChannelBank bank(&ShippedAlphabet());
    size_t most = 0;
    for (size_t at = 0; at < audio.size(); at += 4000) {
      bank.process(std::span(audio).subspan(at, std::min<size_t>(4000, audio.size() - at)));
      most = std::max(most, bank.channels().size());
    }
    EXPECT_EQ(most, 0u) << Snapshot(bank);
  }
}

// A crowded band: 64 stations 40 Hz apart from 300 Hz up, -3 to +10 dB, keying up
// over the first 12 s in a scattered order, each sending about a hundred characters.
// Every one gets a channel at its own frequency, and seven in eight are copied within
// a few characters. (Keyed up beside a neighbour 10 dB stronger whose preamble is on
// at the same time, a station's own preamble often gives a space or two before its
// text; and with dozens keying up at once the finder takes longer than a channel's
// preroll to be sure of a few, whose first lines are lost.)
TEST(ChannelBank, ReadsSixtyFourStationsFortyHertzApart) {
  constexpr double kSeconds = 36;
  std::vector<double> hz, snr;
  for (int i = 0; i < 64; ++i) {
    hz.push_back(300.3 + 40.0 * i + 0.17 * (i % 5));
    snr.push_back(-3.0 + 13.0 * ((i * 37) % 64) / 63.0);
  }
  auto stations = Stations(hz, snr, 1e9);
  for (size_t i = 0; i < stations.size(); ++i) {
    stations[i].start_s = 0.2 + 0.19 * static_cast<double>((i * 29) % 64);
    stations[i].text = bench::MakeText(200, 300 + static_cast<unsigned>(i));
    while (stations[i].start_s + bench::StationSeconds(stations[i], GeneratorCode()) > kSeconds - 1)
      stations[i].text.resize(stations[i].text.size() * 9 / 10);
    stations[i].text.resize(stations[i].text.find_last_of(' '));
  }
  const auto audio = Band(stations, kSeconds, 13);
  ChannelBank bank(&ShippedAlphabet());
  bank.process(audio);
  bank.Finish();
  ASSERT_EQ(bank.channels().size(), stations.size()) << Snapshot(bank);
  size_t copied = 0;
  for (size_t i = 0; i < stations.size(); ++i) {
    const BankChannel& c = *bank.channels()[i];
    SCOPED_TRACE(stations[i].freq_hz);
    EXPECT_NEAR(c.centre_hz, stations[i].freq_hz, 1.0);
    const std::string got = WithoutCr(c.text);
    const std::string& sent = stations[i].text;
    if (static_cast<double>(bench::EditDistance(sent, got)) <=
        0.08 * static_cast<double>(sent.size()))
      ++copied;
  }
  EXPECT_GE(copied, stations.size() * 7 / 8);
}

// Pairs of 0 dB stations (key-down) closer than a main lobe: each station gets one
// channel, on its own frequency, and nothing between them does: at 60 Hz their
// reversals put a third pair of tones half-way, at 25 to 30 Hz the two make one broad
// hump that pulls the finder's measure of each towards the other, and a filter as wide
// as the modem's matched pulse lets the neighbour through. At 25 Hz a channel still
// drops a few characters in a hundred where the neighbour scatters its readings (and
// at the start of a station found late); it was a quarter or more with the matched
// pulse and symbol-to-symbol decisions.
TEST(ChannelBank, ClosePairsGiveOneChannelAStationAndAreCopied) {
  constexpr double kSeconds = 60;
  struct Case {
    double gap_hz;
    double max_cer;
  };
  for (const Case& c : {Case{60, 0.01}, Case{30, 0.01}, Case{25, 0.02}}) {
    SCOPED_TRACE(c.gap_hz);
    std::vector<double> hz;
    for (double at : {500.3, 770.8, 1040.2, 1310.5}) hz.insert(hz.end(), {at, at + c.gap_hz});
    // Keyed mean 1.1 dB under key-down for this text.
    const auto stations = Stations(hz, std::vector<double>(hz.size(), -1.1), kSeconds);
    const auto audio = Band(stations, kSeconds, 8);
    ChannelBank bank(&ShippedAlphabet());
    size_t most = 0;
    std::map<uint32_t, std::pair<double, std::string>> heard;  // each channel as last seen
    for (size_t at = 0; at < audio.size(); at += 4000) {
      bank.process(std::span(audio).subspan(at, std::min<size_t>(4000, audio.size() - at)));
      most = std::max(most, bank.channels().size());
      for (const BankChannel* ch : bank.channels())
        heard[ch->id] = {ch->centre_hz, WithoutCr(ch->text)};
    }
    EXPECT_EQ(most, hz.size()) << Snapshot(bank);
    // Each station is forgotten ten seconds after it stops: what its channel showed last.
    std::vector<std::pair<double, std::string>> channels;
    for (const auto& [id, ch] : heard) channels.push_back(ch);
    std::sort(channels.begin(), channels.end());
    ASSERT_EQ(channels.size(), hz.size());
    for (size_t i = 0; i < hz.size(); ++i) {
      SCOPED_TRACE(hz[i]);
      EXPECT_NEAR(channels[i].first, hz[i], 1.0);
      EXPECT_LE(static_cast<double>(bench::EditDistance(stations[i].text, channels[i].second)),
                c.max_cer * static_cast<double>(stations[i].text.size()))
          << "sent: " << stations[i].text << "\ngot:  " << channels[i].second;
    }
  }
}

// A lone station 10 dB under the noise in 2500 Hz (key-down): each channel's soft
// reader, a reference of several symbols into whole varicode words, against the
// terminal's own receiver deciding each symbol against the one before, on the same
// bands. The soft one must make far fewer errors.
TEST(ChannelBank, TheSoftReaderMakesFarFewerErrorsThanTheClassicAtMinus10Db) {
  constexpr double kSeconds = 40;
  size_t sent = 0, soft_errors = 0, classic_errors = 0;
  for (const uint64_t seed : {21u, 22u, 23u, 24u}) {
    // Keyed mean 1.1 dB under key-down for this text.
    const auto stations = Stations({1000.4 + static_cast<double>(seed)}, {-11.1}, kSeconds);
    const auto audio = Band(stations, kSeconds, seed);
    const auto read = [&](ChannelReader reader) {
      ChannelBankConfig config;
      config.reader = reader;
      ChannelBank bank(&ShippedAlphabet(), config);
      std::string text;
      const auto take = [&] {
        for (const BankChannel* c : bank.channels())
          if (c->text.size() >= text.size()) text = WithoutCr(c->text);
      };
      for (size_t at = 0; at < audio.size(); at += 8000) {
        bank.process(std::span(audio).subspan(at, std::min<size_t>(8000, audio.size() - at)));
        take();
      }
      bank.Finish();
      take();
      return bench::EditDistance(stations[0].text, text);
    };
    sent += stations[0].text.size();
    soft_errors += read(ChannelReader::kSoft);
    classic_errors += read(ChannelReader::kClassic);
  }
  RecordProperty("soft_errors", static_cast<int>(soft_errors));
  RecordProperty("classic_errors", static_cast<int>(classic_errors));
  EXPECT_LE(static_cast<double>(soft_errors), 0.03 * static_cast<double>(sent))
      << soft_errors << " of " << sent;
  EXPECT_LE(2 * soft_errors, classic_errors) << soft_errors << " against " << classic_errors;
}

TEST(ChannelBank, OneCallEqualsManyUnevenChunks) {
  constexpr double kSeconds = 16;
  const auto audio = Band(Stations({700.4, 1650.8}, {0, 8}, kSeconds), kSeconds);
  ChannelBank whole(&ShippedAlphabet());
  EXPECT_EQ(whole.process(audio), audio.size());
  ChannelBank pieces(&ShippedAlphabet());
  // The sizes sit on either side of 16 and 512, with an empty call among them. One round is 25509
  // samples, so 16 s takes five rounds and part of a sixth.
  const size_t sizes[] = {1, 15, 16, 17, 333, 4096, 0, 7, 511, 513, 20000};
  size_t at = 0;
  for (size_t k = 0; at < audio.size(); ++k) {
    const size_t n = std::min(sizes[k % std::size(sizes)], audio.size() - at);
    EXPECT_EQ(pieces.process(std::span(audio).subspan(at, n)), n);
    at += n;
  }
  // Checked first, since two empty banks would also compare equal.
  ASSERT_EQ(whole.channels().size(), 2u);
  EXPECT_EQ(Snapshot(pieces), Snapshot(whole));
  EXPECT_EQ(pieces.now_s(), whole.now_s());
}

TEST(ChannelBank, RunAfterResetEqualsFreshRun) {
  constexpr double kSeconds = 12;
  const auto first = Band(Stations({500.3, 2100.6}, {5, 5}, kSeconds), kSeconds, 3);
  const auto second = Band(Stations({1200.7}, {4}, kSeconds), kSeconds, 4);
  ChannelBank used(&ShippedAlphabet());
  used.process(first);
  // 1001 is 62 * 16 + 9 and also 512 + 489, a multiple of neither, so reset has to discard partly
  // filled input as well as channels and text.
  used.process(std::span(second).first(1001));  // mid-block and mid-line
  ASSERT_FALSE(used.channels().empty());
  used.reset();
  EXPECT_TRUE(used.channels().empty());
  EXPECT_EQ(used.now_s(), 0.0);
  used.process(second);
  ChannelBank fresh(&ShippedAlphabet());
  fresh.process(second);
  ASSERT_EQ(fresh.channels().size(), 1u);
  // Ids and revisions are in the snapshot, so reset has to start their counts again too.
  EXPECT_EQ(Snapshot(used), Snapshot(fresh));
}

}  // namespace
}  // namespace kavel::band
