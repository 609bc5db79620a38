// The channelizer against the modem's own demodulator: for any signal, a channel's
// baseband is the demodulator's (mixing, the same receive filter, one sample in 16)
// but for one constant turn of phase, wherever the station sits in the band, between
// bins, below the lowest bin a channel spans and near the top, with the main
// receiver's 1536-tap channel filter and with the shorter matched pulse.
#include "band/channelizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "bench/psk_generator.h"
#include "dsp/phase_demodulator.h"
#include "dsp/taps.h"

namespace kavel::band {
namespace {

const std::string kAlphabetPath = std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat";

TEST(Channelizer, GivesTheDemodulatorsBasebandWhereverTheStationIs) {
  bench::Varicode code;
  std::string error;
  ASSERT_TRUE(bench::LoadVaricode(kAlphabetPath, &code, &error)) << error;
  struct Filter {
    const char* name;
    size_t matched_length;  // 0: the main receiver's channel filter
  };
  for (const Filter filter : {Filter{"channel filter", 0},
                              Filter{"matched pulse", taps::kDefaultMatchedLength}})
  for (const double hz : {1003.7, 180.4, 2953.1, 1000.0 + Channelizer::kBinHz / 2}) {
    SCOPED_TRACE(std::string(filter.name) + " at " + std::to_string(hz));
    bench::PskStation station;
    station.freq_hz = hz;
    station.snr_db = 0;
    station.text = "cq cq de test";
    const std::vector<float> audio =
        bench::GenerateBand({station}, {.seconds = 4, .seed = 3}, code);
    const uint32_t word = FrequencyWord(hz);
    const std::vector<float> taps = filter.matched_length == 0
                                        ? taps::ChannelFilter()
                                        : taps::MatchedPulse(filter.matched_length);

    // The demodulator's output m ends its window at sample 16 m + 15; fed 15 samples
    // of silence first, it ends at the channel's sample 16 m.
    PhaseDemodulator demod(filter.matched_length);
    demod.set_freq_word(word);
    std::vector<float> shifted(15, 0.0f);
    shifted.insert(shifted.end(), audio.begin(), audio.end());
    std::vector<std::complex<float>> want(demod.max_output(shifted.size()));
    want.resize(demod.process(shifted, want));

    Channelizer channelizer;
    const ReceiveFilter receive(taps);
    ChannelTap tap(&channelizer, word, &receive);
    std::vector<std::complex<float>> got;
    for (size_t at = 0; at + Channelizer::kHop <= audio.size(); at += Channelizer::kHop) {
      channelizer.Push(std::span(audio).subspan(at, Channelizer::kHop));
      tap.Load(channelizer.frames() - 1);
      while (tap.available() > 0) got.push_back(tap.Next());
    }
    ASSERT_GT(got.size(), 400u);
    // Past the first filter length, where the demodulator starts from silence too.
    std::complex<double> cross = 0;
    double power = 0, want_power = 0;
    const size_t first = taps.size() / kAudioSamplesPerPhaseSample + 8, last = std::min(got.size(), want.size());
    for (size_t m = first; m < last; ++m) {
      cross += std::complex<double>(want[m]) * std::conj(std::complex<double>(got[m]));
      power += std::norm(std::complex<double>(got[m]));
      want_power += std::norm(std::complex<double>(want[m]));
    }
    const std::complex<double> turn = cross / power;
    EXPECT_NEAR(std::abs(turn), 1.0, 2e-3);
    double error_power = 0;
    for (size_t m = first; m < last; ++m)
      error_power += std::norm(std::complex<double>(want[m]) - turn * std::complex<double>(got[m]));
    // Within the demodulator's own table-driven mixer's error (about -66 dB).
    EXPECT_LT(10 * std::log10(error_power / want_power), -50.0);
  }
}

}  // namespace
}  // namespace kavel::band
