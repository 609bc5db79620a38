// Decoding speed: kavel-decode on one hour of noisy BPSK31 audio, against real
// time. The hour is one long transmission from kavel-encode with white noise at
// 0 dB in 2500 Hz; the figure is audio time over the decoder's CPU time (user and
// system, one process, one thread), best of a few runs.
//
// usage: decode_speed [--seconds S] [--runs N]
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_tools.h"
#include "modem/wav_file.h"

namespace {

using namespace kavel;

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3600;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const auto dir =
      std::filesystem::temp_directory_path() / ("kavel_speed_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // About 4.9 characters a second of this text at 31.25 baud.
  const std::string text = bench::MakeText(static_cast<size_t>(seconds * 4.9));
  const std::string text_path = (dir / "text.txt").string();
  const std::string clean_path = (dir / "clean.wav").string();
  const std::string noisy_path = (dir / "noisy.wav").string();
  std::ofstream(text_path, std::ios::binary) << text;
  std::vector<float> audio;
  std::string error;
  if (bench::RunTool("kavel-encode", {"--freq", "1000", text_path, clean_path}, "") != 0 ||
      !ReadWav(clean_path, &audio, &error)) {
    std::fprintf(stderr, "decode_speed: kavel-encode failed %s\n", error.c_str());
    return 1;
  }
  audio.resize(static_cast<size_t>(seconds * 8000), 0.0f);
  if (!WriteWav(noisy_path, bench::AddNoise(audio, bench::KeyedPower(audio), 0.0, 7), &error)) {
    std::fprintf(stderr, "decode_speed: %s\n", error.c_str());
    return 1;
  }
  const double audio_s = static_cast<double>(audio.size()) / 8000.0;
  double best_cpu = 1e300, best_wall = 1e300;
  size_t decoded = 0;
  for (int r = 0; r < runs; ++r) {
    const double cpu0 = ChildCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (bench::RunTool("kavel-decode", {"--freq", "1000", noisy_path},
                       (dir / "out.txt").string()) != 0) {
      std::fprintf(stderr, "decode_speed: kavel-decode failed\n");
      return 1;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best_cpu = std::min(best_cpu, ChildCpuSeconds() - cpu0);
    best_wall = std::min(best_wall, wall);
    decoded = bench::Slurp((dir / "out.txt").string()).size();
  }
  std::printf("audio: %.0f s (%zu characters sent, %zu decoded)\n", audio_s, text.size(), decoded);
  std::printf("kavel-decode, best of %d: %.2f s CPU, %.2f s wall\n", runs, best_cpu, best_wall);
  std::printf("speed: %.0f times real time (CPU), %.0f times (wall)\n", audio_s / best_cpu,
              audio_s / best_wall);
  std::filesystem::remove_all(dir);
  return 0;
}
