// kavel-encode: a text file in, a WAV file of its BPSK31 transmission out, through
// the same transmitter and modem code as the terminal. The text is sent as a file
// is sent: keyed with the preamble, every byte in order with its line ends as they
// stand (a line of more than 70 characters is still broken at a blank, CR LF), then
// the postamble and key-up. The WAV is 8000 Hz mono 16-bit.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/offline_terminal.h"
#include "modem/wav_file.h"
#include "platform/quote.h"
#include "platform/regular_file.h"
#include "station/option_table.h"
#include "station/option_values.h"

namespace {

using namespace kavel;

constexpr const char* kUsage = "usage: kavel-encode [--freq HZ] [--ascii] TEXTFILE OUT.wav\n";
constexpr int kExitOk = 0;
constexpr int kExitFile = 1;   // a file could not be read or written
constexpr int kExitUsage = 2;  // a bad command line

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "kavel-encode: %s\n", message.c_str());
  return code;
}

// The whole text file, which must be a regular file; false with a one-line reason.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error) {
  int fd = -1;
  if (const int code = OpenRegularFile(path, O_RDONLY, &fd); code != 0) {
    *error = OpenFailureReason(path, code);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + QuoteForMessage(path) + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// What the command line asks for.
struct EncodeOptions {
  OfflineSettings settings;
  bool help = false;
  bool version = false;
  bool complete_options = false;
};

template <bool EncodeOptions::*member>
bool Switch(EncodeOptions* o, const std::string&) {
  o->*member = true;
  return true;
}

using Row = OptionRow<EncodeOptions>;

constexpr Row kRows[] = {
    {.flag = "--freq",
     .value = "HZ",
     .needs = kNeedsRxFrequency,
     .set = [](EncodeOptions* o, const std::string& v) {
       return ParseRxFrequency(v, &o->settings.freq_hz);
     }},
    {.flag = "--ascii",
     .set = [](EncodeOptions* o, const std::string&) {
       o->settings.ascii = true;
       return true;
     }},
    {.flag = "--help", .set = Switch<&EncodeOptions::help>},
    {.flag = "--version", .set = Switch<&EncodeOptions::version>},
    // For a shell's completion script: the flags, one a line (CompletionLines).
    {.flag = "--complete-options", .set = Switch<&EncodeOptions::complete_options>, .hidden = true},
};

}  // namespace

int main(int argc, char** argv) {
  EncodeOptions options;
  CommandLineWords words;
  std::string error;
  if (!ParseOptions(std::span<const Row>(kRows), argc, argv, &options, &words, &error))
    return Fail(error + "\n" + kUsage, kExitUsage);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (options.version) {
    std::puts("kavel-encode " KAVEL_VERSION);
    return kExitOk;
  }
  if (options.complete_options) {
    std::fputs(CompletionLines(std::span<const Row>(kRows)).c_str(), stdout);
    return kExitOk;
  }
  if (words.positional.size() > 2)
    return Fail(std::string("too many arguments\n") + kUsage, kExitUsage);
  if (words.positional.size() != 2) {
    return Fail(std::string("a text file and a WAV file are needed\n") + kUsage, kExitUsage);
  }
  const std::string* paths = words.positional.data();
  const OfflineSettings& settings = options.settings;

  std::string text;
  if (!ReadTextFile(paths[0], &text, &error)) return Fail(error, kExitFile);
  OfflineTerminal terminal;
  if (!terminal.Start(settings, ProgramDirectory(), nullptr, &error)) return Fail(error, kExitFile);
  auto writer = WavWriter::Create(paths[1], &error);
  if (!writer) return Fail(error, kExitFile);
  const bool sent = terminal.Transmit(
      text, [&](std::span<const float> audio) { return writer->Write(audio, &error); });
  if (!sent || !writer->Close(&error)) return Fail(error, kExitFile);
  return kExitOk;
}
