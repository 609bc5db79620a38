// kavel-encode: a text file in, a WAV file of its BPSK31 transmission out, through
// the same transmitter and modem code as the terminal. The text is sent as a file
// is sent: keyed with the preamble, every byte in order with its line ends as they
// stand (a line of more than 70 characters is still broken at a blank, CR LF), then
// the postamble and key-up. The WAV is 8000 Hz mono 16-bit.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/offline_terminal.h"
#include "modem/wav_file.h"

namespace {

using namespace kavel;

constexpr const char* kUsage = "usage: kavel-encode [--freq HZ] [--ascii] TEXTFILE OUT.wav\n";

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "kavel-encode: %s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  OfflineSettings settings;
  std::string paths[2];
  int n_paths = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--freq") {
      if (i + 1 >= argc || !ParseFrequency(argv[++i], &settings.freq_hz)) {
        return Fail("--freq needs a frequency in Hz", 2);
      }
    } else if (arg == "--ascii") {
      settings.ascii = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return Fail("unknown option " + arg + "\n" + kUsage, 2);
    } else if (n_paths < 2) {
      paths[n_paths++] = arg;
    } else {
      return Fail(std::string("too many arguments\n") + kUsage, 2);
    }
  }
  if (n_paths != 2) return Fail(std::string("a text file and a WAV file are needed\n") + kUsage, 2);

  std::ifstream in(paths[0], std::ios::binary);
  if (!in) return Fail(paths[0] + ": cannot open", 1);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail(paths[0] + ": cannot read", 1);

  std::string error;
  OfflineTerminal terminal;
  if (!terminal.Start(settings, ProgramDirectory(), nullptr, &error)) return Fail(error, 1);
  auto writer = WavWriter::Create(paths[1], &error);
  if (!writer) return Fail(error, 1);
  const bool sent = terminal.Transmit(
      text, [&](std::span<const float> audio) { return writer->Write(audio, &error); });
  if (!sent || !writer->Close(&error)) return Fail(error, 1);
  return 0;
}
