#include "receiver/soft_receiver.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tools.h"
#include "platform/posix/posix_files.h"

namespace kavel {
namespace {

// Symbol-centre readings of one transmission, as SymbolCentres gives them: a preamble
// of reversals, the text in varicode, then what follows it (a steady carrier or
// nothing), in complex noise at `esn0_db` per symbol, turning slowly as a carrier a
// little off frequency does.
struct Air {
  std::vector<std::complex<float>> readings;
  size_t text_end = 0;  // the first reading after the text's last symbol
};

Air Transmission(const Alphabet& alphabet, const std::string& text, size_t steady_after,
                 size_t noise_after, double esn0_db, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, std::sqrt(0.5 * std::pow(10.0, -esn0_db / 10)));
  Air air;
  double sign = 1;
  double phase = 0.4;
  const auto send = [&](bool steady, bool keyed) {
    if (!steady) sign = -sign;
    phase += 0.02;
    const std::complex<double> z = (keyed ? sign * std::polar(1.0, phase) : 0.0) +
                                   std::complex<double>(gauss(rng), gauss(rng));
    air.readings.emplace_back(z);
  };
  for (int i = 0; i < 20; ++i) send(true, false);
  for (int i = 0; i < 40; ++i) send(false, true);
  for (char c : text) alphabet.SendVaricode(static_cast<uint8_t>(c), [&](bool s) { send(s, true); });
  air.text_end = air.readings.size();
  for (size_t i = 0; i < steady_after; ++i) send(true, true);
  for (size_t i = 0; i < noise_after; ++i) send(true, false);
  return air;
}

class SoftReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PosixFileSystem files;
    ASSERT_TRUE(
        LoadAlphabet(&files, std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &alphabet));
  }

  // Reads the readings beside a signal detector that takes the signal at the
  // preamble and says it went at `went_at` (`gone` symbols before that).
  std::string Read(const Air& air, size_t went_at, uint32_t gone) const {
    std::string got;
    SoftReceiver::Config config;
    config.hold_symbols = 32;
    SoftReceiver r(alphabet, config, [&](uint8_t c) { got.push_back(static_cast<char>(c)); });
    for (size_t k = 0; k < air.readings.size(); ++k) {
      if (k == 36) r.SignalCame();
      if (k == went_at) r.SignalWent(gone);
      r.process(std::span(air.readings).subspan(k, 1));
    }
    r.Flush();
    return got;
  }

  Alphabet alphabet;
};

// The signal detector judges by symbol-to-symbol changes and now and then lets a weak
// station go mid-over; the readings against the reference still hold the signal, so
// its text reads on. Where the signal has really gone, into noise or into a steady
// carrier, nothing more is read, as when the detector's word was taken at once.
TEST_F(SoftReceiverTest, KeepsAWeakSignalTheDetectorLetsGoButNotOneThatWent) {
  const std::string text = "the weak station goes on sending its text while the detector doubts it";
  struct Case {
    const char* what;
    size_t steady_after, noise_after;
    bool went_mid_text;
    uint32_t gone;
  };
  const Case cases[] = {
      {"let go mid-over", 30, 60, true, 3},
      {"gone into noise", 0, 200, false, 12},
      {"gone into a steady carrier", 120, 60, false, 0},
  };
  for (const Case& c : cases) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed);
      const Air air = Transmission(alphabet, text, c.steady_after, c.noise_after, 9.0, seed);
      const size_t went_at = c.went_mid_text ? (60 + air.text_end) / 2
                             : c.steady_after > 0 ? air.text_end + 60
                                                  : air.text_end + c.gone;
      const std::string heard = Read(air, went_at, c.gone);
      EXPECT_LE(bench::EditDistance(text, heard), 2u) << heard;
    }
  }
}

}  // namespace
}  // namespace kavel
