// Edits against a sender whose sound card runs fast or slow: a text keyed by the
// independent generator (bench/psk_generator.h: its own varicode from the reference
// list, its own raised-cosine keying), as a sound card off by some ppm makes it,
// received by the whole terminal (OfflineTerminal: modem, symbol clock, carrier
// detect, AFC on, decoders). A clock off by e makes both the symbols and the
// carrier faster by 1 + e, which the generator gives exactly by keying at
// 31.25 (1 + e) Bd on 1000 (1 + e) Hz: what resampling the audio by that factor
// would give, without a resampler's own errors.
//
// Each run starts at a random fraction of a symbol against the modem's clock and a
// random carrier phase, so that the places where the timing wraps past a block
// boundary fall anywhere in the text (at 100 ppm one comes every 320 s, at
// 3000 ppm every 11 s).
//
// SNR: key-down carrier power over the noise in 2500 Hz; beside it the same signal
// on timing_sweep's scale (keyed mean power over the noise in 3000 Hz), about
// 1.9 dB lower.
//
// usage: clock_offset [--runs N] [--chars N] [--workers N] [--varicode PATH] [--sense 0|1]
//   --sense 0: the receiver's rules alone, without the signal detector beside the modem.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/offline_terminal.h"
#include "bench/bench_tools.h"
#include "bench/psk_generator.h"
#include "terminal/terminal.h"

namespace {

bool g_sense = true;  // the signal detector beside the modem (--sense 0: the rules alone)

constexpr double kRxHz = 1000.0;
constexpr double kSampleRate = 8000.0;
constexpr double kAmplitude = 0.5;
constexpr double kClean = 1000.0;  // an SNR that stands for no noise at all
constexpr double kPpms[] = {-3000, -1000, -300, -100, 0, 100, 300, 1000, 3000};
constexpr double kSnrs[] = {kClean, 0.0, -6.0};

struct Task {
  size_t ppm = 0, snr = 0;
  int run = 0;
  size_t edits = 0;
  double keyed_over_keydown_db = 0;
};

void Decode(Task& t, const std::string& text, const kavel::bench::Varicode& code) {
  const double ppm = kPpms[t.ppm], snr = kSnrs[t.snr];
  const double e = ppm * 1e-6;
  std::mt19937_64 rng(1000 * static_cast<uint64_t>(t.run) + 17 * t.ppm + t.snr);
  kavel::bench::PskStation s;
  s.freq_hz = kRxHz * (1 + e);
  s.text = text;
  s.start_s = 0.3 + std::uniform_real_distribution<double>(0, 1 / 31.25)(rng);
  s.phase = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(rng);
  s.preamble_s = 1.0;
  s.postamble_s = 0.5;
  s.clock_ppm = ppm;
  const double seconds = s.start_s + kavel::bench::StationSeconds(s, code);
  std::vector<double> keyed(static_cast<size_t>((seconds + 1.0) * kSampleRate), 0.0);
  kavel::bench::AddStation(s, code, kSampleRate, kAmplitude, keyed);
  std::vector<float> clean(keyed.begin(), keyed.end());
  const double keydown = kAmplitude * kAmplitude / 2;
  t.keyed_over_keydown_db = 10 * std::log10(kavel::bench::KeyedPower(clean) / keydown);
  const auto audio =
      snr >= kClean ? clean : kavel::bench::AddNoise(clean, keydown, snr, static_cast<unsigned>(rng()));

  std::string received;
  kavel::OfflineTerminal terminal;
  kavel::OfflineSettings settings;
  settings.freq_hz = kRxHz;
  settings.afc = true;
  settings.signal_sense = g_sense;
  std::string error;
  if (!terminal.Start(
          settings, kavel::bench::BinDir(),
          [&](uint8_t ch) { received.push_back(static_cast<char>(ch)); }, &error)) {
    std::fprintf(stderr, "clock_offset: %s\n", error.c_str());
    std::exit(1);
  }
  // Read up to the end of the transmission: what carrier detect lets through of
  // the noise after it is the same for any clock. With the signal detector each
  // character is printed a second after it is decoded, so what was decoded by then
  // is what has been printed just under a second later (31 symbols).
  const size_t read_until =
      static_cast<size_t>(seconds * kSampleRate) + 256 + (g_sense ? 31 * 256 : 0);
  std::string copied;
  for (size_t at = 0; at < audio.size(); at += 256) {
    const size_t n = std::min<size_t>(256, audio.size() - at);
    terminal.Receive(std::span(audio).subspan(at, n));
    if (at + n <= read_until) copied = received;
  }
  t.edits = kavel::bench::EditDistance(text, copied);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 4;
  size_t chars = 560;
  unsigned workers = std::max(1u, std::thread::hardware_concurrency() / 2);
  std::string varicode_path = "/work/shared/varicode-reference.txt";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--runs") {
      runs = std::max(1, std::atoi(v));
    } else if (a == "--chars") {
      chars = std::strtoul(v, nullptr, 10);
    } else if (a == "--workers") {
      workers = static_cast<unsigned>(std::max(1, std::atoi(v)));
    } else if (a == "--varicode") {
      varicode_path = v;
    } else if (a == "--sense") {
      g_sense = std::atoi(v) != 0;
    } else {
      std::fprintf(stderr, "usage: clock_offset [--runs N] [--chars N] [--workers N] [--varicode PATH] "
                   "[--sense 0|1]\n");
      return 2;
    }
  }
  kavel::bench::Varicode code;
  std::string error;
  if (!kavel::bench::LoadVaricode(varicode_path, &code, &error)) {
    std::fprintf(stderr, "clock_offset: %s\n", error.c_str());
    return 1;
  }
  const std::string text = kavel::bench::MakeText(chars);

  std::vector<Task> tasks;
  for (size_t snr = 0; snr < std::size(kSnrs); ++snr)
    for (size_t ppm = 0; ppm < std::size(kPpms); ++ppm)
      for (int run = 0; run < runs; ++run) tasks.push_back({ppm, snr, run, 0, 0});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < tasks.size();) Decode(tasks[i], text, code);
  };
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < std::min<size_t>(workers, tasks.size()); ++w) pool.emplace_back(work);
  for (auto& t : pool) t.join();

  double keyed_db = 0;
  for (const Task& t : tasks) keyed_db += t.keyed_over_keydown_db;
  keyed_db /= static_cast<double>(tasks.size());
  // Keyed mean in 3000 Hz against key-down in 2500 Hz: the power ratio and the width.
  const double to_3000 = keyed_db - 10 * std::log10(3000.0 / 2500.0);
  std::printf("clock offset: %zu characters a run, %d runs a point, 1 s preamble, AFC on;\n",
              text.size(), runs);
  std::printf("edits over all runs (keyed mean power %.2f dB below key-down)\n\n", -keyed_db);
  std::printf("| SNR (key-down, 2500 Hz) | SNR (keyed mean, 3000 Hz) |");
  for (double p : kPpms) std::printf(" %+.0f ppm |", p);
  std::printf("\n|---:|---:|");
  for (size_t i = 0; i < std::size(kPpms); ++i) std::printf("---:|");
  std::printf("\n");
  for (size_t snr = 0; snr < std::size(kSnrs); ++snr) {
    if (kSnrs[snr] >= kClean) {
      std::printf("| clean | clean |");
    } else {
      std::printf("| %+.0f dB | %+.1f dB |", kSnrs[snr], kSnrs[snr] + to_3000);
    }
    for (size_t ppm = 0; ppm < std::size(kPpms); ++ppm) {
      size_t edits = 0;
      for (const Task& t : tasks)
        if (t.snr == snr && t.ppm == ppm) edits += t.edits;
      std::printf(" %zu |", edits);
    }
    std::printf("\n");
  }
  return 0;
}
