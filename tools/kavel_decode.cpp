// kavel-decode: a WAV recording in, the received text out on standard output,
// through the same modem and receiver code as the terminal, as fast as the CPU
// allows. What reaches standard output is exactly what the terminal would log.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/offline_terminal.h"
#include "console/frequencies.h"
#include "modem/wav_file.h"
#include "platform/quote.h"

namespace {

using namespace kavel;

constexpr const char* kUsage =
    "usage: kavel-decode FILE.wav [--freq HZ] [--afc] [--ascii] [--no-squelch]\n";
constexpr int kExitOk = 0;
constexpr int kExitFile = 1;   // a file could not be read or written
constexpr int kExitUsage = 2;  // a bad command line

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "kavel-decode: %s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  OfflineSettings settings;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--freq") {
      if (i + 1 >= argc)
        return Fail(std::string("--freq needs a frequency in Hz\n") + kUsage, kExitUsage);
      const char* value = argv[++i];
      if (!ParseFrequency(value, &settings.freq_hz) || settings.freq_hz < kMinRxFreq ||
          settings.freq_hz > kMaxRxFreq) {
        return Fail("--freq needs a frequency of 0 to 4000 Hz, not " + QuoteForMessage(value),
                    kExitUsage);
      }
    } else if (arg == "--afc") {
      settings.afc = true;
    } else if (arg == "--ascii") {
      settings.ascii = true;
    } else if (arg == "--no-squelch") {
      settings.no_squelch = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (arg == "--version") {
      std::puts("kavel-decode " KAVEL_VERSION);
      return kExitOk;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return Fail("unknown option " + QuoteForMessage(arg) + "\n" + kUsage, kExitUsage);
    } else if (path.empty()) {
      path = arg;
    } else {
      return Fail("more than one input file\n" + std::string(kUsage), kExitUsage);
    }
  }
  if (path.empty()) return Fail(std::string("no input file\n") + kUsage, kExitUsage);

  std::string error;
  auto reader = WavReader::Open(path, &error);
  if (!reader) return Fail(error, kExitFile);
  if (!reader->warning().empty())
    std::fprintf(stderr, "kavel-decode: %s\n", reader->warning().c_str());

  OfflineTerminal terminal;
  if (!terminal.Start(
          settings, ProgramDirectory(), [](uint8_t c) { std::fputc(c, stdout); }, &error)) {
    return Fail(error, kExitFile);
  }
  std::vector<float> block(1 << 15);
  while (true) {
    const size_t n = reader->Read(block);
    if (n == 0) break;
    terminal.Receive(std::span(block).first(n));
  }
  std::fflush(stdout);
  if (!reader->error().empty())
    return Fail(QuoteForMessage(path) + ": " + reader->error(), kExitFile);
  if (std::ferror(stdout))
    return Fail(std::string("standard output: ") + std::strerror(errno), kExitFile);
  return kExitOk;
}
