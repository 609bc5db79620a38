#include "app/soft_decoder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/offline_terminal.h"
#include "bench/bench_tools.h"
#include "bench/psk_generator.h"
#include "platform/posix/posix_files.h"

namespace kavel {
namespace {

class SoftDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PosixFileSystem files;
    ASSERT_TRUE(
        LoadAlphabet(&files, std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &alphabet));
    std::string error;
    ASSERT_TRUE(
        bench::LoadVaricode(std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &code, &error))
        << error;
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
  bench::Varicode code;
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

}  // namespace
}  // namespace kavel
