// Detector sensitivity: character error rate against SNR for kavel-decode's two
// one-channel readers, side by side on the same signals: the terminal's own
// receiver (classic: one hard decision a symbol against the one before) and the
// soft detector (a reference of several symbols and whole varicode words), with the
// browser's channel bank as `kavel-decode --all` runs it (the finder must find the
// station too; the text of the channel nearest it counts), beside the ideal
// differential detector's bound. Signals come from the benchmark's own
// generator (bench/psk_generator.h, its own varicode and keying), a lone station
// with a 1 s preamble, in white noise and on a two-path Rayleigh channel.
//
// SNR here is key-down carrier power over the noise in 2500 Hz (the generator's
// keyed mean reads lower by the keying's share, measured on the station alone).
// On a fading channel it is the mean over the fading.
//
// usage: detector [--runs N] [--chars N] [--from DB] [--to DB] [--step DB]
//                 [--reference SYMBOLS] [--turn SYMBOLS]   (the soft detector's time constants)
//                 [--show]   (each run's two texts on standard error)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/offline_terminal.h"
#include "app/soft_decoder.h"
#include "band/channel_bank.h"
#include "bench/bench_tools.h"
#include "bench/psk_generator.h"
#include "platform/posix/posix_files.h"

namespace {

using namespace kavel;

constexpr double kRate = 8000;
constexpr double kRxHz = 1000;

struct Channel {
  const char* name;
  double doppler_hz;  // 0: white noise alone
};

// A path's complex gain over time: a sum of sinusoids with Doppler shifts spread as
// a mobile channel's (Jakes), unit mean power.
std::vector<std::complex<double>> RayleighGain(size_t n, double doppler_hz, std::mt19937_64& rng) {
  constexpr int kWaves = 16;
  std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
  std::vector<double> freq(kWaves), phase_i(kWaves), phase_q(kWaves);
  for (int k = 0; k < kWaves; ++k) {
    freq[k] = doppler_hz * std::cos(angle(rng));
    phase_i[k] = angle(rng);
    phase_q[k] = angle(rng);
  }
  std::vector<std::complex<double>> g(n);
  const double norm = std::sqrt(1.0 / kWaves);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double re = 0, im = 0;
    for (int k = 0; k < kWaves; ++k) {
      re += std::cos(2 * std::numbers::pi * freq[k] * t + phase_i[k]);
      im += std::sin(2 * std::numbers::pi * freq[k] * t + phase_q[k]);
    }
    g[i] = {norm * re, norm * im};
  }
  return g;
}

// One transmission at a key-down SNR through a channel, scaled to fit a file.
std::vector<float> MakeSignal(const bench::Varicode& code, const std::string& text, double snr_db,
                              const Channel& channel, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  bench::PskStation s;
  s.freq_hz = kRxHz + (unit(rng) - 0.5) * 0.6;
  s.text = text;
  s.start_s = 0.5 + unit(rng) * 0.032;
  s.preamble_s = 1.0;
  // Long enough for carrier detect to close on it (18 steady symbols), so the noise
  // after the carrier, the same for either reader, stays out of the count.
  s.postamble_s = 1.0;
  s.phase = unit(rng) * 2 * std::numbers::pi;
  const size_t n = static_cast<size_t>((bench::StationSeconds(s, code) + 1.5) * kRate);
  // The carrier and its quarter-turn companion, for a complex gain on the real signal.
  std::vector<double> in_phase(n, 0.0), quadrature(n, 0.0);
  bench::AddStation(s, code, kRate, 1.0, in_phase);
  bench::PskStation q = s;
  q.phase -= std::numbers::pi / 2;
  bench::AddStation(q, code, kRate, 1.0, quadrature);
  std::vector<double> sum(n, 0.0);
  if (channel.doppler_hz <= 0) {
    sum = in_phase;
  } else {
    // Two equal paths 1 ms apart, each fading on its own.
    constexpr size_t kDelay = 8;
    for (size_t path = 0; path < 2; ++path) {
      const auto g = RayleighGain(n, channel.doppler_hz, rng);
      const size_t d = path * kDelay;
      for (size_t i = d; i < n; ++i) {
        sum[i] +=
            std::sqrt(0.5) * (g[i].real() * in_phase[i - d] - g[i].imag() * quadrature[i - d]);
      }
    }
  }
  // Unit carrier amplitude: key-down power 1/2. Noise over the whole 4000 Hz.
  const double noise_in_2500 = 0.5 / std::pow(10.0, snr_db / 10.0);
  std::normal_distribution<double> gauss(0.0, std::sqrt(noise_in_2500 * 4000.0 / 2500.0));
  double peak = 0;
  for (double& v : sum) {
    v += gauss(rng);
    peak = std::max(peak, std::fabs(v));
  }
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(sum[i] * 0.9 / peak);
  return out;
}

std::string DecodeClassic(const std::vector<float>& audio) {
  std::string got;
  OfflineTerminal terminal;
  OfflineSettings settings;
  settings.freq_hz = kRxHz;
  settings.afc = true;
  std::string error;
  if (!terminal.Start(
          settings, bench::BinDir(), [&](uint8_t c) { got.push_back(static_cast<char>(c)); },
          &error)) {
    std::fprintf(stderr, "detector: %s\n", error.c_str());
    std::exit(1);
  }
  terminal.Receive(audio);
  return got;
}

// The soft detector's time constants (--reference, --turn).
MultiSymbolDetector::Config g_detector;

std::string DecodeSoft(const Alphabet& alphabet, const std::vector<float>& audio) {
  std::string got;
  SoftDecoderSettings settings;
  settings.freq_hz = kRxHz;
  settings.afc = true;
  settings.receiver.detector = g_detector;
  SoftDecoder decoder(alphabet, settings, [&](uint8_t c) { got.push_back(static_cast<char>(c)); });
  decoder.Receive(audio);
  decoder.Finish();
  return got;
}

// The browser's bank over the signal, fed as kavel-decode --all feeds it; the text of
// the channel nearest the station (none found: nothing).
std::string DecodeBank(const Alphabet& alphabet, const std::vector<float>& audio) {
  band::ChannelBankConfig config;
  config.text_limit = size_t{1} << 16;
  band::ChannelBank bank(&alphabet, config);
  std::string best;
  const auto take = [&] {
    for (const band::BankChannel* channel : bank.channels()) {
      if (std::fabs(channel->centre_hz - kRxHz) < 10 && channel->text.size() >= best.size())
        best = channel->text;
    }
  };
  for (size_t at = 0; at < audio.size(); at += 1 << 15) {
    bank.process(std::span(audio).subspan(at, std::min<size_t>(1 << 15, audio.size() - at)));
    take();
  }
  bank.Finish();
  take();
  return best;
}

// Bits a character takes on the air with its gap, over the text.
double BitsPerChar(const bench::Varicode& code, const std::string& text) {
  double bits = 0;
  for (unsigned char c : text) bits += static_cast<double>(code[c & 127].size() + 2);
  return bits / static_cast<double>(text.size());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 16;
  size_t chars = 500;
  double from = -13, to = -7, step = 0.5;
  bool show = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--show") show = true;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--reference") g_detector.reference_symbols = std::atof(argv[i + 1]);
    if (a == "--turn") g_detector.turn_symbols = std::atof(argv[i + 1]);
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--chars") chars = std::strtoul(argv[i + 1], nullptr, 10);
    if (a == "--from") from = std::atof(argv[i + 1]);
    if (a == "--to") to = std::atof(argv[i + 1]);
    if (a == "--step") step = std::max(0.1, std::atof(argv[i + 1]));
  }
  bench::Varicode code;
  std::string error;
  if (!bench::LoadVaricode("/work/shared/varicode-reference.txt", &code, &error) &&
      !bench::LoadVaricode(bench::BinDir() + "/alphabet.dat", &code, &error)) {
    std::fprintf(stderr, "detector: %s\n", error.c_str());
    return 1;
  }
  PosixFileSystem files;
  Alphabet alphabet;
  if (!LoadAlphabet(&files, bench::BinDir() + "/alphabet.dat", &alphabet)) {
    std::fprintf(stderr, "detector: cannot load %s/alphabet.dat\n", bench::BinDir().c_str());
    return 1;
  }
  const std::string text = bench::MakeText(chars);
  const double bits = BitsPerChar(code, text);
  const Channel channels[] = {
      {"white noise", 0}, {"Rayleigh, 0.5 Hz", 0.5}, {"Rayleigh, 1 Hz", 1.0}};

  std::vector<double> snrs;
  for (double s = from; s <= to + 1e-9; s += step) snrs.push_back(s);
  struct Task {
    size_t channel, point;
    int run;
    size_t classic = 0, soft = 0, bank = 0;
  };
  std::vector<Task> tasks;
  for (size_t c = 0; c < std::size(channels); ++c)
    for (size_t p = 0; p < snrs.size(); ++p)
      for (int r = 0; r < runs; ++r) tasks.push_back({c, p, r});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < tasks.size();) {
      Task& t = tasks[i];
      // By SNR and run, so a narrower range repeats the same signals.
      const uint64_t seed = 7919 * (t.channel + 1) +
                            104729 * static_cast<uint64_t>(std::lround(snrs[t.point] * 10 + 500)) +
                            static_cast<uint64_t>(t.run);
      const auto audio = MakeSignal(code, text, snrs[t.point], channels[t.channel], seed);
      t.classic = bench::EditDistance(text, DecodeClassic(audio));
      const std::string soft = DecodeSoft(alphabet, audio);
      t.soft = bench::EditDistance(text, soft);
      t.bank = bench::EditDistance(text, DecodeBank(alphabet, audio));
      if (show) std::fprintf(stderr, "[%s]\n[%s]\n", DecodeClassic(audio).c_str(), soft.c_str());
    }
  };
  const unsigned workers = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work);
  for (auto& w : pool) w.join();

  std::printf("%zu characters a run, %d runs a point, %.2f bits a character, 1 s preamble\n\n",
              text.size(), runs, bits);
  for (size_t c = 0; c < std::size(channels); ++c) {
    std::printf("%s\n\n", channels[c].name);
    std::printf(
        "| SNR (key-down, dB in 2500 Hz) | Eb/N0 (dB) | classic CER | soft CER | --all CER |%s\n",
        channels[c].doppler_hz > 0 ? "" : " ideal DBPSK CER |");
    std::printf("|---:|---:|---:|---:|---:|%s\n", channels[c].doppler_hz > 0 ? "" : "---:|");
    for (size_t p = 0; p < snrs.size(); ++p) {
      size_t classic = 0, soft = 0, bank = 0, n = 0;
      for (const Task& t : tasks) {
        if (t.channel != c || t.point != p) continue;
        classic += t.classic;
        soft += t.soft;
        bank += t.bank;
        n += text.size();
      }
      const double ebn0_db = snrs[p] + 10 * std::log10(2500.0 / 31.25);
      std::printf("| %+.1f | %.1f | %.2f %% | %.2f %% | %.2f %% |", snrs[p], ebn0_db,
                  100.0 * static_cast<double>(classic) / static_cast<double>(n),
                  100.0 * static_cast<double>(soft) / static_cast<double>(n),
                  100.0 * static_cast<double>(bank) / static_cast<double>(n));
      if (channels[c].doppler_hz <= 0) {
        const double ber = 0.5 * std::exp(-std::pow(10.0, ebn0_db / 10.0));
        std::printf(" %.2f %% |", 100 * -std::expm1(bits * std::log1p(-ber)));
      }
      std::printf("\n");
    }
    std::printf("\n");
  }
  return 0;
}
