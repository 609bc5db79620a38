// The modem's receive side against a sender that is not on its clock: BPSK31 keyed
// here (raised-cosine transitions, its own carrier) with its symbols half a symbol
// and other fractions off the modem's periods, and a sender whose sound card runs
// fast or slow. Each symbol must reach the terminal as 16 phase samples of one
// reading, so that wherever in it the terminal's clock decides, it compares one
// whole symbol with the last, and a clock that runs off must lose no symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include <samplerate.h>

#include <string>

#include "app/offline_terminal.h"
#include "bench/psk_generator.h"
#include "dsp/nco.h"
#include "dsp/taps.h"
#include "link/contract.h"
#include "modem/modem_core.h"

namespace kavel {
namespace {

constexpr size_t kPeriod = kAudioSamplesPerSymbol;

// 0 a reversal, 1 steady; the first symbol's transition starts `lead` samples in.
std::vector<float> Key(const std::vector<int>& bits, double hz, size_t lead, double ppm = 0,
                       double noise_sd = 0, unsigned seed = 1) {
  const double symbol = static_cast<double>(kPeriod) * (1.0 - ppm * 1e-6);
  const size_t n =
      lead + static_cast<size_t>(symbol * static_cast<double>(bits.size() + 2)) + kPeriod;
  std::vector<float> audio(n);
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, noise_sd > 0 ? noise_sd : 1);
  std::vector<double> level(bits.size());
  double l = 1;
  for (size_t k = 0; k < bits.size(); ++k) level[k] = l = bits[k] ? l : -l;
  for (size_t i = 0; i < n; ++i) {
    const double t = (static_cast<double>(i) - static_cast<double>(lead)) / symbol;
    double a = 0;
    if (t >= 0 && t < static_cast<double>(bits.size() + 1)) {
      const auto k = static_cast<size_t>(t);
      const double w = 0.5 * (1 - std::cos(std::numbers::pi * (t - static_cast<double>(k))));
      const double from = k == 0 ? 0 : level[k - 1];
      const double to = k < bits.size() ? level[k] : 0;
      a = from + (to - from) * w;
    }
    double x =
        0.4 * a * std::cos(2 * std::numbers::pi * hz * static_cast<double>(i) / 8000.0 + 1.1);
    if (noise_sd > 0) x += gauss(rng);
    audio[i] = static_cast<float>(x);
  }
  return audio;
}

// The modem's phase bytes for `audio`; each request is answered with the receive
// frequency retune(period) gives (the arrows, or AFC), 1000 Hz by default.
std::vector<uint8_t> Receive(const std::vector<float>& audio,
                             const std::function<double(size_t)>& retune = nullptr) {
  ModemCore modem(nco::HzToWord(1000.0));
  std::vector<uint8_t> phase;
  uint8_t b = 0;
  for (size_t at = 0; at + kAudioSamplesPerPhaseSample <= audio.size();
       at += kAudioSamplesPerPhaseSample) {
    EXPECT_EQ(modem.Process(std::span(audio).subspan(at, kAudioSamplesPerPhaseSample), {},
                            std::span(&b, 1)),
              1u);
    phase.push_back(b);
    if ((b & kRequestBit) && retune) {
      const uint32_t w = nco::HzToWord(retune(phase.size() / 16));
      const uint8_t packet[] = {SymOff, static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8),
                                static_cast<uint8_t>(w), 0};
      modem.Control(packet);
    }
  }
  return phase;
}

int Change(uint8_t a, uint8_t b) { return static_cast<int8_t>(static_cast<uint8_t>(b - a)); }

// The symbol each period reads against the one before (1 steady, 0 reversal), as
// the terminal decides it, from periods first to last. The sample of the period
// that is read moves on by one each period, as a terminal clock that has not
// settled (or has settled anywhere) would take its decisions.
std::vector<int> Reads(const std::vector<uint8_t>& phase, size_t first, size_t last) {
  std::vector<int> read;
  for (size_t p = std::max<size_t>(first, 1); p < std::min(last, phase.size() / 16); ++p) {
    const size_t at = p * 16 + p % 16;
    read.push_back(std::abs(Change(phase[at - 16] & 0xFE, phase[at] & 0xFE)) > 64 ? 0 : 1);
  }
  return read;
}

// The longest run of symbols sent that were read wrong, lost or doubled, over the
// best alignment of `read` within `sent` (what is read before and after the sent
// symbols does not count).
size_t LongestWrongRun(const std::vector<int>& sent, const std::vector<int>& read) {
  const size_t n = sent.size(), m = read.size();
  // cost[i][j]: edits to match sent[0..i) with read[..j), starting anywhere in read.
  std::vector<std::vector<uint32_t>> cost(n + 1, std::vector<uint32_t>(m + 1, 0));
  for (size_t i = 1; i <= n; ++i) {
    cost[i][0] = static_cast<uint32_t>(i);
    for (size_t j = 1; j <= m; ++j) {
      cost[i][j] = std::min({cost[i - 1][j - 1] + (sent[i - 1] != read[j - 1] ? 1u : 0u),
                             cost[i - 1][j] + 1, cost[i][j - 1] + 1});
    }
  }
  size_t j =
      static_cast<size_t>(std::min_element(cost[n].begin(), cost[n].end()) - cost[n].begin());
  size_t i = n, run = 0, longest = 0;
  while (i > 0) {
    bool wrong;
    if (j > 0 && cost[i][j] == cost[i - 1][j - 1] + (sent[i - 1] != read[j - 1] ? 1u : 0u)) {
      wrong = sent[i - 1] != read[j - 1];
      --i, --j;
    } else if (cost[i][j] == cost[i - 1][j] + 1) {
      wrong = true;
      --i;
    } else {
      wrong = true;
      --j;
    }
    run = wrong ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::vector<int> Bits(size_t preamble, size_t data, unsigned seed) {
  std::vector<int> bits(preamble, 0);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < data; ++i) bits.push_back(static_cast<int>(rng() & 1));
  return bits;
}

// Half a symbol off the modem's clock (the worst place for a clock that has to be
// pulled there), and other places: after a few symbols every period holds one
// phase, the request bit aside, and the changes from period to period read back
// every symbol sent, at every one of the 16 samples.
TEST(ReceiveTiming, EveryPhaseSampleOfAPeriodReadsOneWholeSymbolWhateverTheSendersTiming) {
  const auto bits = Bits(32, 120, 3);
  for (size_t lead :
       {kPeriod * 4 + kPeriod / 2, kPeriod * 4, kPeriod * 4 + 37, kPeriod * 4 + 200}) {
    SCOPED_TRACE(lead);
    // Silence after, long enough for the receive filter to give out the last symbols.
    auto audio = Key(bits, 1001.5, lead);
    audio.resize(audio.size() + taps::kChannelFilterLength, 0.0f);
    const auto phase = Receive(audio);
    const size_t periods = phase.size() / 16;
    std::vector<int> read;
    for (size_t p = 6 + 2; p < periods; ++p) {
      for (size_t i = 1; i < 16; ++i) {
        // Every sample of the period against the one a symbol earlier, as the terminal compares.
        ASSERT_EQ(phase[p * 16 + i] & 0xFE, phase[p * 16] & 0xFE)
            << "period " << p << " sample " << i;
      }
      read.push_back(std::abs(Change(phase[(p - 1) * 16] & 0xFE, phase[p * 16] & 0xFE)) > 64 ? 0
                                                                                             : 1);
    }
    // The last symbols fade out with the signal's end.
    const std::vector<int> data(bits.begin() + 32, bits.end() - 2);
    bool found = false;
    for (size_t at = 0; at + data.size() <= read.size() && !found; ++at) {
      found = std::equal(data.begin(), data.end(), read.begin() + static_cast<long>(at));
    }
    EXPECT_TRUE(found);
  }
}

// A sound card 3000 ppm fast or slow, ten times what ordinary ones are off: the
// sender's timing wraps past the modem's periods every 11 s, four times in this
// text, and its carrier is 3 Hz off. Keyed by the independent generator on its own
// clock and resampled by the clock factor, the whole terminal (modem, symbol clock,
// carrier detect, AFC, decoders) copies every character.
TEST(ReceiveTiming, ASoundCardThatRunsFastOrSlowLosesNoCharacter) {
  bench::Varicode code;
  std::string error;
  ASSERT_TRUE(bench::LoadVaricode(std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &code,
                                  &error))
      << error;
  const std::string text =
      "the quick brown fox jumps over the lazy dog 0123456789 times, and then\n"
      "CQ CQ de K1ABC K1ABC pse k - RST 599, name here is Jo, QTH near the river.\n"
      "Thanks for the call, 73 and good copy on 40m tonight!\n";
  bench::PskStation station;
  station.freq_hz = 1000;
  station.text = text;
  station.start_s = 0.4;
  station.phase = 0.9;
  bench::BandSettings band;
  band.noise = false;
  band.seconds = station.start_s + bench::StationSeconds(station, code) + 1.0;
  const std::vector<float> sent = bench::GenerateBand({station}, band, code);
  for (double ppm : {3000.0, -3000.0}) {
    SCOPED_TRACE(ppm);
    // The sender's card makes 8000 (1 + e) samples in one of our seconds.
    std::vector<float> heard(static_cast<size_t>(static_cast<double>(sent.size()) * 1.01));
    SRC_DATA data{};
    data.data_in = sent.data();
    data.input_frames = static_cast<long>(sent.size());
    data.data_out = heard.data();
    data.output_frames = static_cast<long>(heard.size());
    data.src_ratio = 1 / (1 + ppm * 1e-6);
    ASSERT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, 1), 0);
    heard.resize(static_cast<size_t>(data.output_frames_gen));

    std::string received;
    OfflineTerminal terminal;
    OfflineSettings settings;
    settings.afc = true;
    ASSERT_TRUE(terminal.Start(
        settings, KAVEL_BIN_DIR,
        [&](uint8_t c) { received.push_back(static_cast<char>(c)); }, &error))
        << error;
    // Up to a symbol after the key-up: what carrier detect lets through of the
    // silence after it is no part of the text.
    const double keyed_s = station.start_s + bench::StationSeconds(station, code);
    terminal.Receive(std::span(heard).first(static_cast<size_t>(keyed_s * 8000 / (1 + ppm * 1e-6)) + kPeriod));
    terminal.Finish();  // the recording ends: nothing is left held for the detector
    EXPECT_EQ(received, text);
  }
}

// What a receiver meets on the air, each followed with no run of wrong symbols
// longer than a few: a new station at another timing, a carrier that goes off and
// comes back elsewhere in the symbol, and the receive frequency retuned by the
// arrows in 1 Hz steps while text comes in.
TEST(ReceiveTiming, FollowsNewStationsCarrierBreaksAndRetuning) {
  // About +3 dB in 3 kHz: no symbol read at its centre is lost to it.
  constexpr double kNoise = 0.2;
  const auto text = Bits(32, 2400, 11);

  // Two transmissions, the second after `gap` periods off, `shift` samples later in
  // the symbol; the second must open carrier detect (18 reversals in a row within
  // its preamble) and its text read with no run of wrong symbols.
  const auto first = Bits(32, 150, 21);
  const auto second = Bits(32, 150, 22);
  for (auto [gap, shift] :
       {std::pair<size_t, size_t>{0, 128}, {2, 128}, {31, 128}, {31, 64}, {4, 0}, {8, 200}}) {
    SCOPED_TRACE(testing::Message() << "gap " << gap << " shift " << shift);
    auto audio = Key(first, 1001.0, kPeriod * 2 + 30, 0, kNoise, 5);
    const size_t start = audio.size() + gap * kPeriod + shift;
    const auto next = Key(second, 999.5, 0, 0, kNoise, 6);
    audio.resize(start, 0.0f);
    audio.insert(audio.end(), next.begin(), next.end());
    const auto phase = Receive(audio);
    const size_t from = start / kPeriod;
    const auto read = Reads(phase, from, from + second.size() + 4);
    int run = 0, longest = 0;
    for (size_t k = 0; k < 36 && k < read.size(); ++k) {
      run = read[k] == 0 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    EXPECT_GE(longest, 24) << "reversals in a row in the second preamble";
    const std::vector<int> data(second.begin() + 32, second.end() - 2);
    EXPECT_LE(LongestWrongRun(data, read), 1u);
  }

  // Retuned by 1 Hz every two seconds while the text comes in, three steps up and
  // back: the phase turns a little more or less per symbol, the timing holds.
  const auto phase = Receive(Key(text, 1000.0, kPeriod * 3 + 77, 0, kNoise), [](size_t period) {
    const size_t step = period / 64;
    const double offsets[] = {0, 1, 2, 3, 2, 1, 0, -1, -2, -1};
    return 1000.0 + offsets[step % std::size(offsets)];
  });
  const std::vector<int> data(text.begin() + 32, text.end() - 2);
  EXPECT_LE(LongestWrongRun(data, Reads(phase, 0, phase.size() / 16)), 0u);
}

}  // namespace
}  // namespace kavel
