// How fast the terminal's receiver takes phase samples: ProcessSample over a long
// stream of steady and reversed symbols (a varicode text pattern with phase noise),
// with every decision plotted on the scope and every character drawn in the text
// window of a real framebuffer. The modem sends 500 samples a second; the figure
// printed is how many times faster than that the receiver runs on this machine.
//
//   receiver_throughput [symbols]   (default 200000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "terminal/terminal.h"
#include "link/rings.h"
#include "platform/framebuffer.h"
#include "platform/posix/posix_files.h"
#include "transmitter/settings.h"

int main(int argc, char** argv) {
  using namespace kavel;
  const long symbols = argc > 1 ? std::max(1L, std::atol(argv[1])) : 200000;

  static Framebuffer screen;
  PosixFileSystem files;
  PlatformServices services;
  services.graphics = &screen;
  services.text = &screen;
  services.files = &files;
  Terminal terminal(services, Settings{}, nullptr);
  const std::string program_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  if (!terminal.LoadAlphabet(FindAlphabetFile(&files, program_dir)))
    std::fprintf(stderr, "no alphabet; decoding to 240\n");
  screen.SetViewport(0, 400, 639, 479, false);
  terminal.scope().InitScope();
  terminal.receiver().SetAlphabet(amVaricode);
  terminal.receiver().SetDcd(true);

  // "e" (11) and space (1), each with its two separating zeros, with noise.
  const bool pattern[] = {true, true, false, false, true, false, false};
  std::mt19937 random(1);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<uint8_t> samples;
  samples.reserve(static_cast<size_t>(symbols) * 16);
  int phase = 40;
  for (long s = 0; s < symbols; ++s) {
    if (!pattern[s % 7]) phase += 128;
    for (int i = 0; i < 16; ++i)
      samples.push_back(static_cast<uint8_t>((phase + noise(random)) & 0xFE));
  }

  Rings& rings = terminal.link().rings();
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < samples.size(); i += 4000) {
    const size_t end = std::min(samples.size(), i + 4000);
    for (size_t j = i; j < end; ++j) rings.StoreRxSample(samples[j]);
    while (terminal.ProcessSample()) {
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double per_second = static_cast<double>(samples.size()) / seconds;
  std::printf("%zu samples in %.3f s: %.0f samples/s, %.0f times the modem's 500/s\n",
              samples.size(), seconds, per_second, per_second / 500.0);
  return 0;
}
