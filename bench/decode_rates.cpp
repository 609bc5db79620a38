// What input at a soundcard's rate costs: kavel-decode on the same transmission
// recorded at 8000 Hz mono, 44100 Hz stereo and 48000 Hz stereo, in paired runs
// (the three files one after the other, over and over), as audio time over the
// decoder's CPU time. The transmission comes from a BPSK31 generator of its own,
// written for this benchmark and sharing no code with the modem: the standard
// varicode table, raised-cosine reversals, a 1 s preamble of reversals and 1 s of
// steady carrier after, a carrier a few Hz off 1000 Hz, a random start and so random
// symbol timing. It is computed from time itself at each rate, so the three files
// hold the same signal; white noise at the same density (0 dB in 2500 Hz) is added
// to each, the same in both channels.
//
// usage: decode_rates [--seconds S] [--runs N] [--seed N]
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tools.h"

namespace {

// The standard BPSK31 varicode, code 0..127, first bit on the air first.
const char* const kVaricode[128] = {
    "1010101011", "1011011011", "1011101101", "1101110111", "1011101011", "1101011111",
    "1011101111", "1011111101", "1011111111", "11101111",   "11101",      "1101101111",
    "1011011101", "11111",      "1101110101", "1110101011", "1011110111", "1011110101",
    "1110101101", "1110101111", "1101011011", "1101101011", "1101101101", "1101010111",
    "1101111011", "1101111101", "1110110111", "1101010101", "1101011101", "1110111011",
    "1011111011", "1101111111", "1",          "111111111",  "101011111",  "111110101",
    "111011011",  "1011010101", "1010111011", "101111111",  "11111011",   "11110111",
    "101101111",  "111011111",  "1110101",    "110101",     "1010111",    "110101111",
    "10110111",   "10111101",   "11101101",   "11111111",   "101110111",  "101011011",
    "101101011",  "110101101",  "110101011",  "110110111",  "11110101",   "110111101",
    "111101101",  "1010101",    "111010111",  "1010101111", "1010111101", "1111101",
    "11101011",   "10101101",   "10110101",   "1110111",    "11011011",   "11111101",
    "101010101",  "1111111",    "111111101",  "101111101",  "11010111",   "10111011",
    "11011101",   "10101011",   "11010101",   "111011101",  "10101111",   "1101111",
    "1101101",    "101010111",  "110110101",  "101011101",  "101110101",  "101111011",
    "1010101101", "111110111",  "111101111",  "111111011",  "1010111111", "101101101",
    "1011011111", "1011",       "1011111",    "101111",     "101101",     "11",
    "111101",     "1011011",    "101011",     "1101",       "111101011",  "10111111",
    "11011",      "111011",     "1111",       "111",        "111111",     "110111111",
    "10101",      "10111",      "101",        "110111",     "1111011",    "1101011",
    "11011111",   "1011101",    "111010101",  "1010110111", "110111011",  "1010110101",
    "1011010111", "1110110101",
};

constexpr double kBaud = 31.25;

// The transmission as symbols: d[k] = +1 or -1, a reversal for each 0 bit.
struct Transmission {
  std::vector<int> d;
  double start_s;  // when the first symbol begins
  double carrier_hz;
};

Transmission Key(const std::string& text, std::mt19937_64& rng) {
  std::string bits(32, '0');  // 1 s of reversals
  for (char c : text) bits += std::string(kVaricode[static_cast<unsigned char>(c) & 127]) + "00";
  bits += std::string(32, '1');  // 1 s of steady carrier
  Transmission t;
  int phase = 1;
  t.d.push_back(phase);  // the carrier comes up on the first symbol
  for (char b : bits) {
    if (b == '0') phase = -phase;
    t.d.push_back(phase);
  }
  t.start_s = std::uniform_real_distribution<double>(0.5, 1.5)(rng);
  t.carrier_hz = 1000.0 + std::uniform_real_distribution<double>(-3.0, 3.0)(rng);
  return t;
}

// The signal at time s: between symbol k-1 and k the baseband moves from d[k-1] to
// d[k] along half a cosine over the whole symbol (no move when they agree); before
// the first symbol and after the last it fades in and out the same way from zero.
double SignalAt(const Transmission& t, double s) {
  const double x = (s - t.start_s) * kBaud;
  if (x < 0) return 0;
  const auto k = static_cast<size_t>(x);
  if (k > t.d.size()) return 0;
  const double from = k == 0 ? 0.0 : t.d[k - 1];
  const double to = k < t.d.size() ? t.d[k] : 0.0;
  const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * (x - static_cast<double>(k)));
  const double base = from + (to - from) * w;
  return 0.4 * base * std::cos(2 * std::numbers::pi * t.carrier_hz * s);
}

// Writes `seconds` of the transmission plus white noise at `rate` in `channels` (the
// same in each) as 16-bit PCM; the noise's density is that of 0 dB in 2500 Hz.
bool Write(const std::string& path, const Transmission& t, double seconds, int rate, int channels,
           unsigned seed) {
  // Keyed power of the generator (amplitude 0.4, mean of the shaped envelope) is
  // near 0.4^2 / 2 * 0.8; exact enough for a speed benchmark.
  const double signal_power = 0.4 * 0.4 / 2 * 0.8;
  const double density = signal_power / 2500.0;  // 0 dB in 2500 Hz
  std::normal_distribution<double> gauss(0.0, std::sqrt(density * rate / 2.0));
  std::mt19937_64 rng(seed);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<float> block;
  for (size_t at = 0; at < frames;) {
    const size_t n = std::min<size_t>(65536, frames - at);
    block.resize(n * static_cast<size_t>(channels));
    for (size_t i = 0; i < n; ++i) {
      const double s = SignalAt(t, static_cast<double>(at + i) / rate) + gauss(rng);
      for (int c = 0; c < channels; ++c) {
        block[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
            static_cast<float>(0.7 * s);
      }
    }
    if (sf_writef_float(f, block.data(), static_cast<sf_count_t>(n)) !=
        static_cast<sf_count_t>(n)) {
      sf_close(f);
      return false;
    }
    at += n;
  }
  return sf_close(f) == 0;
}

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Spread {
  double min, median, max;
};
Spread Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 600;
  int runs = 7;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kavel_rates_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::mt19937_64 rng(seed);
  // About 4.9 characters a second at 31.25 baud; the transmission fills the file.
  const std::string text = kavel::bench::MakeText(static_cast<size_t>((seconds - 4) * 4.6));
  const Transmission t = Key(text, rng);
  const double keyed_s = static_cast<double>(t.d.size()) / kBaud;
  seconds = std::max(seconds, t.start_s + keyed_s + 1);
  struct File {
    const char* name;
    int rate;
    int channels;
    std::string path;
    std::vector<double> speed;
    size_t errors = 0;
  };
  std::vector<File> files = {{"8000 Hz mono", 8000, 1, "", {}, 0},
                             {"44100 Hz stereo", 44100, 2, "", {}, 0},
                             {"48000 Hz stereo", 48000, 2, "", {}, 0}};
  for (File& f : files) {
    f.path = (dir / (std::to_string(f.rate) + ".wav")).string();
    if (!Write(f.path, t, seconds, f.rate, f.channels, seed * 7 + 1)) {
      std::fprintf(stderr, "decode_rates: cannot write %s\n", f.path.c_str());
      return 1;
    }
  }
  const std::string out = (dir / "out.txt").string();
  for (int r = 0; r < runs; ++r) {
    for (File& f : files) {
      const double cpu0 = ChildCpuSeconds();
      if (kavel::bench::RunTool("kavel-decode", {"--freq", "1000", "--afc", f.path}, out) != 0) {
        std::fprintf(stderr, "decode_rates: kavel-decode failed on %s\n", f.path.c_str());
        return 1;
      }
      f.speed.push_back(seconds / (ChildCpuSeconds() - cpu0));
      if (r == 0) f.errors = kavel::bench::EditDistance(kavel::bench::Slurp(out), text);
    }
  }
  std::printf("audio: %.0f s, %zu characters sent, carrier %.2f Hz, %d paired runs\n\n", seconds,
              text.size(), t.carrier_hz, runs);
  std::printf(
      "| input | x real time (CPU): min | median | max | CER |\n|---|---:|---:|---:|---:|\n");
  for (const File& f : files) {
    const Spread s = Of(f.speed);
    std::printf("| %s | %.0f | %.0f | %.0f | %.3f %% |\n", f.name, s.min, s.median, s.max,
                100.0 * static_cast<double>(f.errors) / static_cast<double>(text.size()));
  }
  std::printf("\n| pair | time ratio: min | median | max |\n|---|---:|---:|---:|\n");
  for (size_t i = 1; i < files.size(); ++i) {
    std::vector<double> ratio;
    for (int r = 0; r < runs; ++r) ratio.push_back(files[0].speed[r] / files[i].speed[r]);
    const Spread s = Of(ratio);
    std::printf("| %s over 8000 Hz mono | %.2f | %.2f | %.2f |\n", files[i].name, s.min, s.median,
                s.max);
  }
  fs::remove_all(dir);
  return 0;
}
