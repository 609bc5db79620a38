// The signal meter on signals of known S/N and IMD: stations from the independent
// generator in noise of a known level (S/N against the key-down power, in the 31.25 Hz
// the meter states it in), idles with third-order products of a known level, a
// carrier off the receive frequency, and what is left unmeasured.
#include "dsp/signal_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/psk_generator.h"
#include "dsp/nco.h"

namespace kavel {
namespace {

constexpr double kRxHz = 1000.0;

bench::Varicode ShippedVaricode() {
  bench::Varicode code;
  std::string error;
  EXPECT_TRUE(bench::LoadVaricode(std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &code, &error))
      << error;
  return code;
}

const std::string kText =
    "cq cq de k1abc k1abc pse k. name is ann, qth near the river, rig 50 watts into a dipole";

SignalMeasures Measure(const std::vector<float>& audio, double rx_hz = kRxHz) {
  SignalMeter meter;
  // In the pieces the modem hands over, a symbol period at a time and less.
  const uint32_t word = nco::HzToWord(rx_hz);
  for (size_t at = 0; at < audio.size(); at += 200) {
    meter.process(std::span<const float>(audio).subspan(at, std::min<size_t>(200, audio.size() - at)), word);
  }
  return meter.measures();
}

TEST(SignalMeterTest, SnrIsTheKeyDownPowerOverTheNoiseInTheSymbolRate) {
  const bench::Varicode code = ShippedVaricode();
  struct Case {
    const char* what;
    double snr_db;       // keyed mean power, as the generator sets it
    double preamble_s;   // the whole run an idle, or text after a short one
    double offset_hz;    // the carrier against the receive frequency
    double seconds = 9;  // read for this long from before the station keys up
  };
  constexpr Case kCases[] = {
      {"idle", 6, 9, 0},
      {"idle", 15, 9, 0},
      {"idle", 30, 9, 0},
      {"text", 6, 0.5, 0},
      {"text", 15, 0.5, 0},
      {"text", 30, 0.5, 0},
      {"text off frequency", 20, 0.5, 1.5},
      // Two seconds after key-up: the synchroniser's first readings are not noise.
      {"idle just keyed up", 30, 9, 0, 2.2},
      {"text just keyed up", 30, 0.5, 0, 2.2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.snr_db) + " dB");
    const bench::PskStation station{.freq_hz = kRxHz + c.offset_hz,
                                    .snr_db = c.snr_db,
                                    .text = kText,
                                    .start_s = 0.2,
                                    .preamble_s = c.preamble_s};
    const bench::BandSettings band{.seconds = c.seconds, .reference_hz = 31.25, .seed = 7};
    std::vector<double> keydown_db;
    const SignalMeasures m = Measure(bench::GenerateBand({station}, band, code, &keydown_db));
    ASSERT_TRUE(m.snr_db.has_value());
    EXPECT_NEAR(*m.snr_db, keydown_db[0], 1.5);
  }
}

// Reversals as two tones at +-15.625 Hz, and a transmitter's compression as products
// at +-46.875 Hz that flatten the envelope's tops, `imd_db` under the tones; noise
// 50 dB under the key-down carrier in 31.25 Hz.
std::vector<float> Idle(double imd_db, double offset_hz, double seconds = 6) {
  const double f = kRxHz + offset_hz;
  const double r = std::pow(10.0, imd_db / 20);
  const double tone = 0.2;
  // Key-down amplitude 2 * tone; the noise's variance over 4000 Hz for 50 dB in 31.25 Hz.
  const double noise_sd = std::sqrt(2 * tone * tone * std::pow(10.0, -50.0 / 10) * 4000 / 31.25);
  std::mt19937 rng(11);
  std::normal_distribution<double> gauss(0.0, noise_sd);
  std::vector<float> audio(static_cast<size_t>(seconds * kModemSampleRate));
  for (size_t n = 0; n < audio.size(); ++n) {
    const double t = static_cast<double>(n) / kModemSampleRate;
    const auto at = [t](double hz) { return std::cos(2 * std::numbers::pi * hz * t); };
    const double tones = at(f - 15.625) + at(f + 15.625);
    const double products = at(f - 46.875) + at(f + 46.875);
    audio[n] = static_cast<float>(tone * (tones - r * products) + gauss(rng));
  }
  return audio;
}

TEST(SignalMeterTest, ImdIsTheThirdOrderProductsOfAnIdleAgainstItsTones) {
  struct Case {
    double imd_db;
    double offset_hz;
  };
  constexpr Case kCases[] = {{-20, 0}, {-27, 0}, {-34, 0}, {-24, 3}, {-24, -3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.imd_db) + " dB, " + std::to_string(c.offset_hz) + " Hz off");
    const SignalMeasures m = Measure(Idle(c.imd_db, c.offset_hz));
    ASSERT_TRUE(m.imd_db.has_value());
    EXPECT_NEAR(*m.imd_db, c.imd_db, 1.5);
    ASSERT_TRUE(m.snr_db.has_value());
    EXPECT_GT(*m.snr_db, 40);
  }
}

TEST(SignalMeterTest, ACleanIdleReadsFarUnderAnyTransmittersProducts) {
  const bench::Varicode code = ShippedVaricode();
  const bench::PskStation station{.freq_hz = kRxHz, .text = "", .start_s = 0.1, .preamble_s = 5};
  const bench::BandSettings band{.seconds = 5, .noise = false};
  const SignalMeasures m = Measure(bench::GenerateBand({station}, band, code));
  ASSERT_TRUE(m.imd_db.has_value());
  EXPECT_LT(*m.imd_db, -45);
}

TEST(SignalMeterTest, NothingIsGivenForNoiseTextWithoutAnIdleOrAStationJustTuned) {
  const bench::Varicode code = ShippedVaricode();
  const bench::BandSettings band{.seconds = 6, .reference_hz = 31.25, .seed = 5};
  const SignalMeasures noise = Measure(bench::GenerateBand({}, band, code));
  EXPECT_FALSE(noise.snr_db.has_value());
  EXPECT_FALSE(noise.imd_db.has_value());

  // Text with a preamble too short to be measured: S/N, and no IMD.
  const bench::PskStation station{.freq_hz = kRxHz, .snr_db = 20, .text = kText, .start_s = 0.2,
                                  .preamble_s = 0.3};
  const std::vector<float> text = bench::GenerateBand({station}, band, code);
  SignalMeter meter;
  meter.process(text, nco::HzToWord(kRxHz));
  EXPECT_TRUE(meter.measures().snr_db.has_value());
  EXPECT_FALSE(meter.measures().imd_db.has_value());

  // Tuned to another station: nothing until it has been read, then its own figures.
  const std::vector<float> idle = Idle(-25, 0);
  meter.process(std::span<const float>(idle).first(kAudioSamplesPerSymbol), nco::HzToWord(kRxHz + 200));
  EXPECT_FALSE(meter.measures().snr_db.has_value());
  meter.reset();
  meter.process(idle, nco::HzToWord(kRxHz));
  ASSERT_TRUE(meter.measures().imd_db.has_value());
  EXPECT_NEAR(*meter.measures().imd_db, -25, 1.5);
}

}  // namespace
}  // namespace kavel
