#include "app/soft_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "app/offline_terminal.h"
#include "bench/bench_tools.h"
#include "bench/psk_generator.h"
#include "platform/posix/posix_files.h"
#include "tests/support/generated_air.h"

namespace kavel {
namespace {

class SoftDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PosixFileSystem files;
    ASSERT_TRUE(
        LoadAlphabet(&files, std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &alphabet));
  }

  // One station from the benchmark's own generator, a 2 s preamble so that both
  // readers open their squelch, at a keyed-mean SNR in 2500 Hz.
  std::vector<float> Station(const std::string& text, double snr_db, double offset_hz,
                             uint64_t seed) const {
    bench::PskStation s;
    s.freq_hz = 1000 + offset_hz;
    s.snr_db = snr_db;
    s.text = text;
    s.start_s = 0.37;
    s.preamble_s = 2.0;
    s.postamble_s = 1.0;
    s.phase = 1.1;
    bench::BandSettings band;
    band.seconds = bench::StationSeconds(s, code) + 1.0;
    band.reference_hz = 2500;
    band.seed = seed;
    return bench::GenerateBand({s}, band, code);
  }

  std::string Soft(const std::vector<float>& audio, bool afc = false) const {
    std::string got;
    SoftDecoderSettings settings;
    settings.afc = afc;
    SoftDecoder d(alphabet, settings, [&](uint8_t c) { got.push_back(static_cast<char>(c)); });
    d.Receive(audio);
    d.Finish();
    return got;
  }

  std::string Classic(const std::vector<float>& audio) const {
    std::string got;
    OfflineTerminal terminal;
    std::string error;
    EXPECT_TRUE(terminal.Start(
        {}, KAVEL_BIN_DIR, [&](uint8_t c) { got.push_back(static_cast<char>(c)); }, &error))
        << error;
    terminal.Receive(audio);
    return got;
  }

  Alphabet alphabet;
  const bench::Varicode& code = testing::AirCode();
};

TEST_F(SoftDecoderTest, RefusesAFrequencyOffTheModemsBand) {
  SoftDecoderSettings settings;
  settings.freq_hz = 4100;
  EXPECT_THROW(SoftDecoder(alphabet, settings, nullptr), std::invalid_argument);
}

TEST_F(SoftDecoderTest, CleanSignalComesBackExactlyOnAndOffFrequencyWithAfc) {
  const std::string text = "cq cq de kavel, pse k\n";
  EXPECT_EQ(Soft(Station(text, 30, 0, 1)), text);
  EXPECT_EQ(Soft(Station(text, 30, 4, 1), true), text);
}

// The reason for the soft reader: near the differential detector's limit it makes
// clearly fewer errors than the terminal's hard decisions on the same signal.
TEST_F(SoftDecoderTest, MakesFewerErrorsThanTheClassicReaderAtMinus10Db) {
  const std::string text = bench::MakeText(400);
  size_t soft = 0, classic = 0;
  for (uint64_t seed : {3, 4, 5}) {
    // -11 dB keyed mean reads about -10 dB key-down for text.
    const auto audio = Station(text, -11, 0.2, seed);
    soft += bench::EditDistance(text, Soft(audio));
    classic += bench::EditDistance(text, Classic(audio));
  }
  RecordProperty("soft_errors", static_cast<int>(soft));
  RecordProperty("classic_errors", static_cast<int>(classic));
  EXPECT_LT(soft * 3, classic * 2) << soft << " against " << classic;
}


// With the signal detector beside it, as in the terminal: a station already sending
// is read from its next characters, what follows a carrier that vanished is (almost)
// nothing, an over ending in noise gives exactly its text, a preamble 4 Hz off is
// caught with AFC, and noise opens nothing. The air is the independent generator's,
// at key-down SNR in 2500 Hz.
struct SoftHeard {
  std::string text;
  double rx_hz = 0;
};

SoftHeard SoftListen(const Alphabet& alphabet, const std::vector<float>& audio, bool afc = true,
                     bool sense = true) {
  SoftHeard heard;
  SoftDecoderSettings settings;
  settings.afc = afc;
  settings.signal_sense = sense;
  SoftDecoder d(alphabet, settings, [&](uint8_t c) { heard.text.push_back(static_cast<char>(c)); });
  // In pieces of an odd size, as a sound card or a file reader gives them.
  for (size_t at = 0; at < audio.size(); at += 333) {
    d.Receive(std::span(audio).subspan(at, std::min<size_t>(333, audio.size() - at)));
  }
  heard.rx_hz = d.freq_hz();
  d.Finish();
  return heard;
}

TEST_F(SoftDecoderTest, WithTheSignalDetectorAStationJoinedMidOverIsRead) {
  const std::string text =
      "this station keyed up long before anyone listened and the reader reads it anyway "
      "from the middle of the over onward without waiting for a preamble that never comes";
  for (double snr : {10.0, 0.0}) {
    SCOPED_TRACE(snr);
    const bench::PskStation s = testing::AirStation(1000.4, -5.0, text, 1.1);
    const double end = s.start_s + bench::StationSeconds(s, code);
    const std::vector<float> audio = testing::Air({s}, end + 1.5, snr, 11);
    const std::string heard = SoftListen(alphabet, audio).text;
    const std::string tail = text.substr(text.size() / 4);
    ASSERT_GE(heard.size(), tail.size()) << heard;
    EXPECT_LE(bench::EditDistance(tail, heard.substr(heard.size() - tail.size())), 1u) << heard;
    EXPECT_TRUE(SoftListen(alphabet, audio, true, false).text.empty());
  }
}

TEST_F(SoftDecoderTest, WithTheSignalDetectorTheEndOfASignalIsTheEndOfItsText) {
  // A carrier that stops without a postamble, then a minute of noise.
  const std::string gone = "de station going away with no postamble at all";
  bench::PskStation s = testing::AirStation(999.4, 0.5, gone, 0.3);
  s.postamble_s = 0;
  const double end = s.start_s + bench::StationSeconds(s, code);
  const std::vector<float> audio = testing::Air({s}, end + 60, 10, 12);
  const std::string heard = SoftListen(alphabet, audio).text;
  EXPECT_LE(bench::EditDistance(gone, heard.substr(0, gone.size())), 2u) << heard;
  EXPECT_LE(heard.size(), gone.size() + 3) << heard;
  EXPECT_GT(SoftListen(alphabet, audio, true, false).text.size(), gone.size() + 100);

  // Overs ending in noise, with a short postamble or none: their text, no more.
  const std::string over = "73 de station, the last character stays";
  std::mt19937_64 rng(17);
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    const double start = 0.5 + std::uniform_real_distribution<double>(0, 0.032)(rng);
    bench::PskStation o =
        testing::AirStation(1000.3, start, over, std::uniform_real_distribution<double>(0, 6.28)(rng));
    if (run % 2 == 1) o.postamble_s = 0;
    const double over_end = o.start_s + bench::StationSeconds(o, code);
    EXPECT_EQ(SoftListen(alphabet, testing::Air({o}, over_end + 3, 0, rng())).text, over);
  }
}

TEST_F(SoftDecoderTest, WithTheSignalDetectorAPreambleFourHertzOffIsCaughtAndNoiseOpensNothing) {
  std::mt19937_64 rng(13);
  const std::string text = "cq cq cq de test test k";
  int read = 0;
  constexpr int kRuns = 6;
  for (int run = 0; run < kRuns; ++run) {
    const double start = 0.5 + std::uniform_real_distribution<double>(0, 0.032)(rng);
    const bench::PskStation s =
        testing::AirStation(1004, start, text, std::uniform_real_distribution<double>(0, 6.28)(rng));
    const double end = s.start_s + bench::StationSeconds(s, code);
    const std::vector<float> audio = testing::Air({s}, end + 1.5, -8, rng());
    const SoftHeard heard = SoftListen(alphabet, audio);
    if (bench::EditDistance(text, heard.text) <= 2) ++read;
    EXPECT_NEAR(heard.rx_hz, 1004, 1.0);
    if (run == 0) {
      EXPECT_DOUBLE_EQ(SoftListen(alphabet, audio, false).rx_hz, 1000);
    }
  }
  EXPECT_GE(read, kRuns - 1);
  EXPECT_EQ(SoftListen(alphabet, testing::Air({}, 60, 0, 14)).text, "");
  // Nor does a strong station 40 Hz off with nothing on frequency, however mid-over
  // the recording ends.
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    const bench::PskStation s = testing::AirStation(
        960, 0.3 + 0.005 * run, bench::MakeText(120), std::uniform_real_distribution<double>(0, 6.28)(rng));
    const double end = s.start_s + bench::StationSeconds(s, code);
    EXPECT_EQ(SoftListen(alphabet, testing::Air({s}, end - 0.5 - 0.4 * run, 10, rng())).text, "");
  }
}

}  // namespace
}  // namespace kavel
