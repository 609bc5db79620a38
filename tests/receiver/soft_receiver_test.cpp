#include "receiver/soft_receiver.h"

#include <gtest/gtest.h>

#include <complex>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tools.h"
#include "dsp/nco.h"
#include "dsp/phase_demodulator.h"
#include "dsp/symbol_centres.h"
#include "platform/posix/posix_files.h"
#include "tests/support/generated_air.h"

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
      SCOPED_TRACE(::testing::Message() << c.what << ", seed " << seed);
      const Air air = Transmission(alphabet, text, c.steady_after, c.noise_after, 9.0, seed);
      const size_t went_at = c.went_mid_text ? (60 + air.text_end) / 2
                             : c.steady_after > 0 ? air.text_end + 60
                                                  : air.text_end + c.gone;
      const std::string heard = Read(air, went_at, c.gone);
      EXPECT_LE(bench::EditDistance(text, heard), 2u) << heard;
    }
  }
}

// Symbol-centre readings of audio received at 1000 Hz, as the soft reader's front
// end gives them.
std::vector<std::complex<float>> Centres(const std::vector<float>& audio) {
  PhaseDemodulator demod;
  demod.set_freq_word(nco::HzToWord(1000));
  SymbolCentres centres;
  std::vector<std::complex<float>> baseband(kPhaseSamplesPerSymbol);
  std::vector<std::complex<float>> out(centres.max_output(kPhaseSamplesPerSymbol));
  std::vector<std::complex<float>> readings;
  for (size_t at = 0; at < audio.size(); at += kAudioSamplesPerSymbol) {
    const auto part =
        std::span(audio).subspan(at, std::min(kAudioSamplesPerSymbol, audio.size() - at));
    const size_t got = demod.process(part, baseband);
    const size_t read = centres.process(std::span(baseband).first(got), out);
    readings.insert(readings.end(), out.begin(), out.begin() + static_cast<long>(read));
  }
  return readings;
}

// The plain differential detector on the same readings: each symbol against the one
// before, decided hard, and the bits read as code words between pairs of reversals.
std::string Differential(const Alphabet& alphabet, const std::vector<std::complex<float>>& x) {
  std::map<std::string, char> words;
  for (size_t c = 0; c < alphabet.VaricodeEncode.size(); ++c) {
    std::string code;
    SendVaricodeWord(alphabet.VaricodeEncode[c], [&](bool steady) { code += steady ? '1' : '0'; });
    if (code.size() > 2) words.emplace(code.substr(0, code.size() - 2), static_cast<char>(c));
  }
  std::string text, word;
  for (size_t k = 1; k < x.size(); ++k) {
    const bool steady = (x[k] * std::conj(x[k - 1])).real() >= 0;
    if (word.empty() && !steady) continue;  // reversals between characters
    word += steady ? '1' : '0';
    if (word.size() >= 2 && word.compare(word.size() - 2, 2, "00") == 0) {
      const auto found = words.find(word.substr(0, word.size() - 2));
      if (found != words.end()) text += found->second;
      word.clear();
    }
  }
  return text;
}

// The reason for the reference of several symbols and the reading of whole code words:
// at -10 dB key-down in 2500 Hz (9 dB Eb/N0 by the carrier's power), on the
// independent generator's signals, the soft reader misreads fewer than half as many
// characters as the plain differential detector reading the same symbol centres
// (about a quarter on these seeds).
TEST_F(SoftReceiverTest, ReadsFarFewerErrorsThanTheDifferentialDetectorAtMinus10Db) {
  const std::string text = bench::MakeText(500);
  size_t soft = 0, differential = 0;
  for (uint64_t seed : {21, 22, 23, 24, 25}) {
    const double start = 0.05 + 0.01 * static_cast<double>(seed % 10);
    bench::PskStation s =
        testing::AirStation(1000.2, start, text, 0.7 * static_cast<double>(seed));
    s.postamble_s = 1.0;
    const double end = s.start_s + bench::StationSeconds(s, testing::AirCode());
    // From the preamble's second half on: the filter and the timing have settled.
    auto readings = Centres(testing::Air({s}, end + 0.3, -10.0, seed));
    readings.erase(readings.begin(), readings.begin() + 16);
    std::string got;
    SoftReceiver::Config config;
    config.squelch_bypass = true;
    SoftReceiver r(alphabet, config, [&](uint8_t c) { got.push_back(static_cast<char>(c)); });
    r.process(readings);
    r.Flush();
    soft += bench::EditDistance(text, got);
    differential += bench::EditDistance(text, Differential(alphabet, readings));
  }
  RecordProperty("soft_errors", static_cast<int>(soft));
  RecordProperty("differential_errors", static_cast<int>(differential));
  EXPECT_LT(soft * 2, differential) << soft << " against " << differential;
}

}  // namespace
}  // namespace kavel
