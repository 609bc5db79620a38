// Selectivity and drift: the wanted station at 0 dB (key-down carrier over the noise
// in 2500 Hz) beside a strong neighbour, a neighbour alone off the receive frequency,
// and the wanted station drifting, each through the whole terminal (OfflineTerminal,
// the classic receiver, AFC on) and through kavel-decode's default soft detector
// (SoftDecoder, AFC on). Signals come from the benchmarks' own generator
// (bench/psk_generator.h), not from Kavel's transmitter.
//
// The neighbour keys for the whole run, starting at a random moment from before the
// wanted station's preamble to well after it, so it is there both when carrier
// detect and the symbol timing acquire and while the text is copied. CER is the
// edit distance over the wanted text, read up to the end of its transmission; for a
// neighbour alone, the characters printed over the whole run.
//
// usage: neighbour [--runs N] [--chars N] [--workers N] [--snr DB] [--afc 0|1]
//                  [--varicode PATH]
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
#include "app/soft_decoder.h"
#include "bench/bench_tools.h"
#include "bench/psk_generator.h"
#include "platform/posix/posix_files.h"

namespace {

using namespace kavel;

constexpr double kRate = 8000;
constexpr double kRxHz = 1000;
constexpr double kAmplitude = 0.25;  // the wanted carrier; key-down power kAmplitude^2 / 2

struct Case {
  const char* name;
  bool wanted = true;
  double neighbour_offset_hz = 0;  // 0: no neighbour
  double neighbour_db = 0;         // its key-down power over the wanted's
  double drift_hz_per_min = 0;     // the wanted carrier's
};

const Case kCases[] = {
    {"alone", true, 0, 0, 0},
    {"+10 dB at +40 Hz", true, 40, 10, 0},
    {"+10 dB at -40 Hz", true, -40, 10, 0},
    {"+20 dB at +50 Hz", true, 50, 20, 0},
    {"+20 dB at -50 Hz", true, -50, 20, 0},
    {"+10 dB at +30 Hz", true, 30, 10, 0},
    {"drift +15 Hz/min", true, 0, 0, 15},
    {"drift -20 Hz/min", true, 0, 0, -20},
    {"drift +30 Hz/min", true, 0, 0, 30},
    {"drift -30 Hz/min", true, 0, 0, -30},
    {"neighbour alone at +30 Hz (chars)", false, 30, 10, 0},
    {"neighbour alone at -40 Hz (chars)", false, -40, 10, 0},
};

struct Task {
  size_t c = 0;
  int run = 0;
  size_t edits[2] = {};  // classic, soft
  size_t chars = 0;
};

struct Options {
  int runs = 8;
  size_t chars = 160;
  double snr = 0;
  bool afc = true;
};

std::vector<float> MakeAudio(const Case& c, int run, const Options& o, const bench::Varicode& code,
                             const std::string& text, const std::string& neighbour_text,
                             double* wanted_end_s) {
  std::mt19937_64 rng(7919 * static_cast<uint64_t>(run) + 13);
  std::uniform_real_distribution<double> unit(0, 1);
  bench::PskStation w;
  w.freq_hz = kRxHz + (unit(rng) - 0.5) * 3.0;
  w.text = text;
  w.start_s = 1.5 + unit(rng) / 31.25;
  w.phase = unit(rng) * 2 * std::numbers::pi;
  w.clock_ppm = (unit(rng) - 0.5) * 200;
  w.drift_hz_per_s = c.drift_hz_per_min / 60;
  *wanted_end_s = w.start_s + bench::StationSeconds(w, code);
  const double seconds = *wanted_end_s + 1.0;
  std::vector<double> sum(static_cast<size_t>(seconds * kRate), 0.0);
  if (c.wanted) bench::AddStation(w, code, kRate, kAmplitude, sum);
  if (c.neighbour_offset_hz != 0) {
    bench::PskStation n;
    n.freq_hz = kRxHz + c.neighbour_offset_hz + (unit(rng) - 0.5) * 2.0;
    n.text = neighbour_text;
    n.start_s = unit(rng) * 6.0;
    n.phase = unit(rng) * 2 * std::numbers::pi;
    n.clock_ppm = (unit(rng) - 0.5) * 200;
    bench::AddStation(n, code, kRate, kAmplitude * std::pow(10.0, c.neighbour_db / 20), sum);
  }
  const std::vector<float> clean(sum.begin(), sum.end());
  return bench::AddNoise(clean, kAmplitude * kAmplitude / 2, o.snr,
                         static_cast<unsigned>(rng()));
}

void Run(Task& t, const Options& o, const bench::Varicode& code, const Alphabet& alphabet,
         const std::string& text, const std::string& neighbour_text) {
  const Case& c = kCases[t.c];
  double end_s = 0;
  const auto audio = MakeAudio(c, t.run, o, code, text, neighbour_text, &end_s);
  const size_t read_until = c.wanted ? static_cast<size_t>(end_s * kRate) + 256 : audio.size();
  std::string got[2];
  {
    std::string received;
    OfflineTerminal terminal;
    OfflineSettings settings;
    settings.freq_hz = kRxHz;
    settings.afc = o.afc;
    std::string error;
    if (!terminal.Start(
            settings, bench::BinDir(),
            [&](uint8_t ch) { received.push_back(static_cast<char>(ch)); }, &error)) {
      std::fprintf(stderr, "neighbour: %s\n", error.c_str());
      std::exit(1);
    }
    // Up to the end of the transmission, and then what the terminal holds for the
    // signal detector's judgement (characters are shown a second after they are
    // decoded), as the recording ends there.
    for (size_t at = 0; at < read_until && at < audio.size(); at += 256) {
      const size_t n = std::min<size_t>({256, audio.size() - at, read_until - at});
      terminal.Receive(std::span(audio).subspan(at, n));
    }
    terminal.Finish();
    got[0] = received;
  }
  {
    std::string received;
    SoftDecoderSettings settings;
    settings.freq_hz = kRxHz;
    settings.afc = o.afc;
    SoftDecoder decoder(alphabet, settings,
                        [&](uint8_t ch) { received.push_back(static_cast<char>(ch)); });
    // Up to the end of the transmission, as the classic reader is read, and then
    // what the trellis still holds (it gives characters up to a second late).
    for (size_t at = 0; at < read_until && at < audio.size(); at += 256) {
      const size_t n = std::min<size_t>({256, audio.size() - at, read_until - at});
      decoder.Receive(std::span(audio).subspan(at, n));
    }
    decoder.Finish();
    got[1] = received;
  }
  for (int d = 0; d < 2; ++d) {
    // What the log adds of its own (line ends) is not the sender's.
    std::string s;
    for (char ch : got[d])
      if (ch != '\r') s.push_back(ch);
    t.edits[d] = c.wanted ? bench::EditDistance(text, s) : s.size();
  }
  t.chars = c.wanted ? text.size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  unsigned workers = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  std::string varicode_path = "/work/shared/varicode-reference.txt";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--runs") {
      o.runs = std::max(1, std::atoi(v));
    } else if (a == "--chars") {
      o.chars = std::strtoul(v, nullptr, 10);
    } else if (a == "--workers") {
      workers = static_cast<unsigned>(std::max(1, std::atoi(v)));
    } else if (a == "--snr") {
      o.snr = std::atof(v);
    } else if (a == "--afc") {
      o.afc = std::atoi(v) != 0;
    } else if (a == "--varicode") {
      varicode_path = v;
    } else {
      std::fprintf(stderr,
                   "usage: neighbour [--runs N] [--chars N] [--workers N] [--snr DB] [--afc 0|1] "
                   "[--varicode PATH]\n");
      return 2;
    }
  }
  bench::Varicode code;
  std::string error;
  if (!bench::LoadVaricode(varicode_path, &code, &error)) {
    std::fprintf(stderr, "neighbour: %s\n", error.c_str());
    return 1;
  }
  PosixFileSystem files;
  Alphabet alphabet;
  if (!LoadAlphabet(&files, bench::BinDir() + "/alphabet.dat", &alphabet)) {
    std::fprintf(stderr, "neighbour: cannot load the alphabet beside the program\n");
    return 1;
  }
  const std::string text = bench::MakeText(o.chars);
  const std::string neighbour_text = bench::MakeText(4 * o.chars + 400, 97);

  std::vector<Task> tasks;
  for (size_t c = 0; c < std::size(kCases); ++c)
    for (int r = 0; r < o.runs; ++r) tasks.push_back({c, r});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < tasks.size();)
      Run(tasks[i], o, code, alphabet, text, neighbour_text);
  };
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < std::min<size_t>(workers, tasks.size()); ++w) pool.emplace_back(work);
  for (auto& t : pool) t.join();

  std::printf("wanted %+.0f dB key-down in 2500 Hz, %zu characters, %d runs a case, AFC %s\n\n",
              o.snr, text.size(), o.runs, o.afc ? "on" : "off");
  std::printf("| case | classic: CER | classic: worst run | soft: CER | soft: worst run |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  for (size_t c = 0; c < std::size(kCases); ++c) {
    size_t edits[2] = {}, worst[2] = {}, chars = 0;
    for (const Task& t : tasks) {
      if (t.c != c) continue;
      chars += t.chars;
      for (int d = 0; d < 2; ++d) {
        edits[d] += t.edits[d];
        worst[d] = std::max(worst[d], t.edits[d]);
      }
    }
    std::printf("| %s ", kCases[c].name);
    for (int d = 0; d < 2; ++d) {
      if (kCases[c].wanted) {
        std::printf("| %.2f %% | %.1f %% ", 100.0 * static_cast<double>(edits[d]) / chars,
                    100.0 * static_cast<double>(worst[d]) / static_cast<double>(text.size()));
      } else {
        std::printf("| %zu | %zu ", edits[d], worst[d]);
      }
    }
    std::printf("|\n");
  }
  return 0;
}
