// Helpers the receive benchmarks share: a reproducible test text, white Gaussian
// noise at a stated SNR in 2500 Hz, the ideal detector's reading of a symbol, and
// running the built tools as a user would.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kavel::bench {

inline std::string BinDir() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string dir(path, static_cast<size_t>(n));
  return dir.substr(0, dir.rfind('/'));
}

// Runs bin_dir/tool with args, standard output into out_path (when not empty).
// The exit code, or -1 when it could not be started or died.
inline int RunTool(const std::string& tool, const std::vector<std::string>& args,
                   const std::string& out_path) {
  const std::string program = BinDir() + "/" + tool;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Levenshtein distance: insertions, deletions and substitutions all count once.
inline size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Plain English-like text in short lines, at least min_chars long, the same every run.
inline std::string MakeText(size_t min_chars, unsigned seed = 31) {
  static const char* const kWords[] = {
      "the",    "and",   "radio", "signal",  "antenna", "band",  "tonight", "good",  "copy",
      "name",   "is",    "here",  "weather", "cloudy",  "rig",   "power",   "watts", "dipole",
      "thanks", "for",   "the",   "call",    "report",  "599",   "73",      "QSL",   "via",
      "bureau", "my",    "QTH",   "near",    "river",   "hello", "again",   "test",  "CQ",
      "de",     "K1ABC", "pse",   "k",       "RST",     "fine",  "12",      "dB",    "noise",
      "on",     "40m",   "20m",   "condx",   "are",     "poor",  "today,",  "ok.",   "what?"};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
  std::string text, line;
  while (text.size() < min_chars) {
    const std::string w = kWords[pick(rng)];
    if (line.size() + 1 + w.size() > 60) {
      text += line + "\n";
      line.clear();
    }
    line += line.empty() ? w : " " + w;
  }
  return text + line + "\n";
}

// Mean power over the keyed part of a signal (first to last sample not zero).
inline double KeyedPower(const std::vector<float>& s) {
  size_t first = s.size(), last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != 0.0f) {
      if (first == s.size()) first = i;
      last = i;
    }
  }
  if (first >= last) return 0;
  double p = 0;
  for (size_t i = first; i <= last; ++i) p += double{s[i]} * s[i];
  return p / static_cast<double>(last - first + 1);
}

// clean plus white Gaussian noise whose power in 2500 Hz (of the 4000 Hz an 8000 Hz
// signal holds) lies snr_db below signal_power. The sum is scaled down, signal and
// noise alike, until its loudest sample fits a 16-bit file with room to spare: at
// low SNR the noise alone is louder than full scale, and a WAV writer that clips it
// would hand the receiver a limited signal, not one in white noise. The SNR is the
// same either way; the receiver works on phase and does not mind the level.
inline std::vector<float> AddNoise(const std::vector<float>& clean, double signal_power,
                                   double snr_db, unsigned seed) {
  const double in_band = signal_power / std::pow(10.0, snr_db / 10.0);
  std::normal_distribution<double> gauss(0.0, std::sqrt(in_band * 4000.0 / 2500.0));
  std::mt19937_64 rng(seed);
  std::vector<double> sum(clean.size());
  double peak = 0;
  for (size_t i = 0; i < clean.size(); ++i) {
    sum[i] = clean[i] + gauss(rng);
    peak = std::max(peak, std::fabs(sum[i]));
  }
  constexpr double kFullScale = 0.99;
  const double gain = peak > kFullScale ? kFullScale / peak : 1.0;
  std::vector<float> out(clean.size());
  for (size_t i = 0; i < clean.size(); ++i) out[i] = static_cast<float>(sum[i] * gain);
  return out;
}

// Runs fn(i) for i in [0, n) in `workers` child processes (a terminal's state is one
// per process) and gathers what each gives, numbers, in order of i. Results wait in
// the child's memory until it ends: the parent reads the workers one after another,
// and a worker blocked on a full pipe would stop working meanwhile.
inline std::vector<std::vector<double>> Forked(
    size_t n, int workers, const std::function<std::vector<double>(size_t)>& fn) {
  std::vector<std::vector<double>> out(n);
  std::vector<std::pair<pid_t, int>> children;
  for (int w = 0; w < workers; ++w) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      FILE* f = fdopen(fds[1], "w");
      std::setvbuf(f, nullptr, _IOFBF, size_t{1} << 22);
      for (size_t i = static_cast<size_t>(w); i < n; i += static_cast<size_t>(workers)) {
        const std::vector<double> v = fn(i);
        std::fprintf(f, "%zu %zu", i, v.size());
        for (double x : v) std::fprintf(f, " %.17g", x);
        std::fprintf(f, "\n");
      }
      std::fclose(f);
      _exit(0);
    }
    close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  for (auto& [pid, fd] : children) {
    FILE* f = fdopen(fd, "r");
    size_t i, m;
    while (std::fscanf(f, "%zu %zu", &i, &m) == 2) {
      out[i].resize(m);
      for (double& x : out[i])
        if (std::fscanf(f, "%lf", &x) != 1) std::exit(1);
    }
    std::fclose(f);
    waitpid(pid, nullptr, 0);
  }
  return out;
}

// The ideal detector's reading of one symbol of 8000 Hz audio, knowing where it is:
// the signal mixed at exactly `hz` through the matched pulse (two symbols of raised
// cosine) centred on sample `centre`. A differential decision is the sign of
// Re(z[k] conj(z[k-1])) of two readings.
inline std::complex<double> IdealReading(const std::vector<float>& audio, long centre, double hz) {
  constexpr int kSymbol = 256;
  constexpr double kRate = 8000;
  std::complex<double> acc = 0;
  for (long i = -kSymbol; i < kSymbol; ++i) {
    const long t = centre + i;
    if (t < 0 || t >= static_cast<long>(audio.size())) continue;
    const double w = 0.5 * (1 + std::cos(std::numbers::pi * (static_cast<double>(i) + 0.5) / kSymbol));
    acc += w * audio[static_cast<size_t>(t)] *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(t) / kRate);
  }
  return acc;
}

}  // namespace kavel::bench
