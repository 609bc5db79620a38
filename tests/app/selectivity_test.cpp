// A strong neighbour beside the wanted station: the wanted at 0 dB (key-down carrier
// over the noise in 2500 Hz), a station 10 dB stronger 40 Hz to either side keying
// from before the wanted's preamble to after its end. Signals from the benchmarks'
// own generator, read by the whole terminal and by kavel-decode's soft reader, AFC on
// in both. Through the matched filter alone the neighbour took a third of the text
// or the whole of it (bench/README.md); the channel filter leaves it a few
// characters in a thousand, so a few percent is a wide margin that a filter letting
// the neighbour in again would still overshoot many times.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/offline_terminal.h"
#include "app/soft_decoder.h"
#include "bench/bench_tools.h"
#include "bench/psk_generator.h"
#include "platform/posix/posix_files.h"
#include "tests/support/generated_air.h"

namespace kavel {
namespace {

constexpr double kRxHz = 1000;

class SelectivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PosixFileSystem files;
    ASSERT_TRUE(
        LoadAlphabet(&files, std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &alphabet));
  }

  // The wanted station a little off the receive frequency, with the neighbour
  // `offset_hz` from it and `neighbour_db` stronger. Both are the generator's own
  // kind of signal, so their keyed means differ by as much as their key-down powers.
  std::vector<float> Band(const std::string& text, double offset_hz, double neighbour_db,
                          uint64_t seed, bool wanted_on = true) const {
    bench::PskStation wanted;
    wanted.freq_hz = kRxHz + 0.7;
    wanted.snr_db = kWantedKeyedMeanDb;
    wanted.text = text;
    wanted.start_s = 1.23;
    wanted.phase = 0.4;
    wanted.clock_ppm = 60;
    bench::PskStation neighbour;
    neighbour.freq_hz = kRxHz + offset_hz;
    neighbour.snr_db = kWantedKeyedMeanDb + neighbour_db;
    neighbour.text = bench::MakeText(2 * text.size() + 100, 97);
    neighbour.start_s = 0.31;
    neighbour.phase = 2.5;
    neighbour.clock_ppm = -80;
    bench::BandSettings band;
    // Read to the end of the wanted transmission: the neighbour keys on after it.
    band.seconds = wanted.start_s + bench::StationSeconds(wanted, code) + 0.1;
    band.reference_hz = 2500;
    band.seed = seed;
    if (!wanted_on) return bench::GenerateBand({neighbour}, band, code);
    return bench::GenerateBand({wanted, neighbour}, band, code);
  }

  std::string Classic(const std::vector<float>& audio) const {
    std::string got;
    OfflineTerminal terminal;
    OfflineSettings settings;
    settings.freq_hz = kRxHz;
    settings.afc = true;
    std::string error;
    EXPECT_TRUE(terminal.Start(
        settings, KAVEL_BIN_DIR, [&](uint8_t c) { got.push_back(static_cast<char>(c)); },
        &error))
        << error;
    terminal.Receive(audio);
    terminal.Finish();  // the recording ends: nothing is left held
    return WithoutLineEnds(got);
  }

  std::string Soft(const std::vector<float>& audio) const {
    std::string got;
    SoftDecoderSettings settings;
    settings.freq_hz = kRxHz;
    settings.afc = true;
    SoftDecoder d(alphabet, settings, [&](uint8_t c) { got.push_back(static_cast<char>(c)); });
    d.Receive(audio);
    d.Finish();
    return WithoutLineEnds(got);
  }

  // The log's own line ends are not the sender's.
  static std::string WithoutLineEnds(const std::string& s) {
    std::string out;
    for (char c : s)
      if (c != '\r') out.push_back(c);
    return out;
  }

  // 0 dB key-down: the generator's snr_db is the keyed mean, 1.1 dB lower.
  static constexpr double kWantedKeyedMeanDb = -1.1;

  Alphabet alphabet;
  const bench::Varicode& code = testing::AirCode();
};

TEST_F(SelectivityTest, TenDbNeighbourFortyHzAwayLeavesTheTextReadable) {
  const std::string text = bench::MakeText(150);
  for (const double offset : {40.0, -40.0}) {
    SCOPED_TRACE(offset);
    size_t classic = 0, soft = 0, chars = 0;
    for (uint64_t seed : {5u, 6u}) {
      const std::vector<float> audio = Band(text, offset, 10.0, seed);
      classic += bench::EditDistance(text, Classic(audio));
      soft += bench::EditDistance(text, Soft(audio));
      chars += text.size();
    }
    // Measured over 16 runs a side: at most 0.2 % for either reader.
    EXPECT_LE(static_cast<double>(classic), 0.03 * static_cast<double>(chars));
    EXPECT_LE(static_cast<double>(soft), 0.03 * static_cast<double>(chars));
  }
}

// The same neighbour with nothing on the receive frequency: it keys from its
// preamble through its text, and carrier detect, whose 18-reversal rule its skirt
// through the channel filter now and then satisfies, shows nothing of it.
TEST_F(SelectivityTest, TenDbStationFortyHzAwayAlonePrintsNothing) {
  const std::string text = bench::MakeText(150);
  for (const double offset : {40.0, -40.0}) {
    SCOPED_TRACE(offset);
    for (uint64_t seed : {7u, 8u}) EXPECT_EQ(Classic(Band(text, offset, 10.0, seed, false)), "");
  }
}

}  // namespace
}  // namespace kavel
