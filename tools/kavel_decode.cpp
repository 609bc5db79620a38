// kavel-decode: a WAV recording in, the received text out on standard output,
// through the same modem and receiver code as the terminal, as fast as the CPU
// allows. What reaches standard output is exactly what the terminal would log.
// With --all the browser's channel bank reads every station in the recording at once
// and prints one block per station, in order of frequency: a header line with the
// station's frequency as the panel writes it ("1003.2 Hz", without the field's
// leading blanks), then its text as the log would see it.
// Each channel, the one or every one of --all, is read by the soft detector (a
// reference of several symbols and whole varicode words); --detector classic reads it
// through the terminal's own receiver instead, as the terminal does, for comparison.
// ASCII framing is read by the terminal's receiver either way.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/offline_terminal.h"
#include "app/soft_decoder.h"
#include "band/channel_bank.h"
#include "band/rgb_image.h"
#include "modem/wav_file.h"
#include "platform/posix/posix_files.h"
#include "platform/quote.h"
#include "station/option_table.h"
#include "station/option_values.h"
#include "terminal/terminal.h"

namespace {

using namespace kavel;

constexpr const char* kUsage =
    "usage: kavel-decode FILE.wav [--freq HZ] [--afc] [--ascii] [--no-squelch]\n"
    "                    [--detector soft|classic]\n"
    "       kavel-decode --all FILE.wav [--ascii] [--detector soft|classic]\n"
    "                    (every station, one block each)\n";
constexpr int kToolOk = 0;
constexpr int kToolFile = 1;   // a file could not be read or written
constexpr int kToolUsage = 2;  // a bad command line

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "kavel-decode: %s\n", message.c_str());
  return code;
}

// A station's frequency as the panel writes it, without the field's leading blanks.
std::string StationHeader(double hz) { return band::FrequencyLabel(hz) + " Hz"; }

// Every station in the recording through the channel bank. Each channel's text goes,
// as it grows, to a spool file of its own, so a channel freed during the run is printed
// all the same and an hour's recording needs no more memory than a minute's.
int DecodeAll(WavReader* reader, bool ascii, bool classic) {
  PosixFileSystem files;
  Alphabet alphabet;
  if (!LoadAlphabet(&files, FindAlphabetFile(&files, ProgramDirectory()), &alphabet))
    return Fail("Unable to load varicode alphabet file", kToolFile);
  band::ChannelBankConfig config;
  config.alphabet = ascii ? amAscii : amVaricode;
  config.reader = classic ? band::ChannelReader::kClassic : band::ChannelReader::kSoft;
  // Far more than a channel receives between two reads.
  config.text_limit = size_t{1} << 16;
  band::ChannelBank bank(&alphabet, config);
  struct Copy {
    double centre_hz = 0;
    uint64_t revision = 0;
    uint64_t written = 0;  // bytes of the channel's text in the spool
    std::FILE* spool = nullptr;
  };
  std::map<uint32_t, Copy> copies;
  std::vector<float> block(1 << 15);
  uint64_t seen = 0;
  bool spool_failed = false;
  for (bool more = true; more;) {
    const size_t n = reader->Read(block);
    more = n > 0;
    if (more) {
      bank.process(std::span(block).first(n));
    } else {
      bank.Finish();
    }
    if (bank.revision() == seen) continue;
    seen = bank.revision();
    for (const band::BankChannel* channel : bank.channels()) {
      Copy& copy = copies[channel->id];
      if (copy.revision == channel->revision) continue;
      copy.revision = channel->revision;
      const uint64_t fresh = channel->received - copy.written;
      if (fresh == 0) continue;
      // Where the station was as its text came: after its over a channel may be
      // pulled a little towards a neighbour before it is freed.
      copy.centre_hz = channel->centre_hz;
      if (copy.spool == nullptr) copy.spool = std::tmpfile();
      if (copy.spool == nullptr) {
        spool_failed = true;
        continue;
      }
      const size_t take = static_cast<size_t>(std::min<uint64_t>(fresh, channel->text.size()));
      std::fwrite(channel->text.data() + channel->text.size() - take, 1, take, copy.spool);
      copy.written = channel->received;
    }
  }
  std::vector<Copy*> order;
  for (auto& [id, copy] : copies)
    if (copy.written > 0 && copy.spool != nullptr) order.push_back(&copy);
  std::stable_sort(order.begin(), order.end(),
                   [](const Copy* a, const Copy* b) { return a->centre_hz < b->centre_hz; });
  for (size_t i = 0; i < order.size(); ++i) {
    Copy& copy = *order[i];
    std::printf("%s%s\n", i == 0 ? "" : "\n", StationHeader(copy.centre_hz).c_str());
    std::rewind(copy.spool);
    char buffer[1 << 14];
    int last = '\n';
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, copy.spool)) > 0;) {
      std::fwrite(buffer, 1, got, stdout);
      last = static_cast<unsigned char>(buffer[got - 1]);
    }
    if (last != '\n') std::fputc('\n', stdout);
  }
  for (auto& [id, copy] : copies)
    if (copy.spool != nullptr) std::fclose(copy.spool);
  if (spool_failed) return Fail("cannot make a temporary file for a station's text", kToolFile);
  return kToolOk;
}

// One channel through the soft detector, each character as the log would see it.
int DecodeSoft(WavReader* reader, const OfflineSettings& settings) {
  PosixFileSystem files;
  Alphabet alphabet;
  if (!LoadAlphabet(&files, FindAlphabetFile(&files, ProgramDirectory()), &alphabet))
    return Fail("Unable to load varicode alphabet file", kToolFile);
  SoftDecoderSettings soft;
  soft.freq_hz = settings.freq_hz;
  soft.afc = settings.afc;
  soft.no_squelch = settings.no_squelch;
  soft.matched_length = settings.matched_length;
  SoftDecoder decoder(alphabet, soft, [](uint8_t c) { std::fputc(c, stdout); });
  std::vector<float> block(1 << 15);
  while (true) {
    const size_t n = reader->Read(block);
    if (n == 0) break;
    decoder.Receive(std::span(block).first(n));
  }
  decoder.Finish();
  return kToolOk;
}

// What the command line asks for.
struct DecodeOptions {
  OfflineSettings settings;
  bool all = false;
  bool freq_given = false;
  bool help = false;
  bool version = false;
  bool complete_options = false;
  bool classic = false;  // the terminal's own receiver for the one channel
};

using Row = OptionRow<DecodeOptions>;

template <bool DecodeOptions::*member>
bool Switch(DecodeOptions* o, const std::string&) {
  o->*member = true;
  return true;
}
template <bool OfflineSettings::*member>
bool Setting(DecodeOptions* o, const std::string&) {
  o->settings.*member = true;
  return true;
}

constexpr Row kRows[] = {
    {.flag = "--all", .set = Switch<&DecodeOptions::all>},
    {.flag = "--freq",
     .value = "HZ",
     .needs = kNeedsRxFrequency,
     .set =
         [](DecodeOptions* o, const std::string& v) {
           o->freq_given = true;
           return ParseRxFrequency(v, &o->settings.freq_hz);
         }},
    {.flag = "--afc", .set = Setting<&OfflineSettings::afc>},
    {.flag = "--ascii", .set = Setting<&OfflineSettings::ascii>},
    {.flag = "--no-squelch", .set = Setting<&OfflineSettings::no_squelch>},
    {.flag = "--detector",
     .value = "soft|classic",
     .needs = "needs soft or classic",
     .set =
         [](DecodeOptions* o, const std::string& v) {
           if (v != "soft" && v != "classic") return false;
           o->classic = v == "classic";
           return true;
         }},
    {.flag = "--help", .set = Switch<&DecodeOptions::help>},
    {.flag = "--version", .set = Switch<&DecodeOptions::version>},
    // For a shell's completion script: the flags, one a line (CompletionLines).
    {.flag = "--complete-options", .set = Switch<&DecodeOptions::complete_options>, .hidden = true},
};

}  // namespace

int main(int argc, char** argv) {
  DecodeOptions options;
  CommandLineWords words;
  std::string error;
  if (!ParseOptions(std::span<const Row>(kRows), argc, argv, &options, &words, &error))
    return Fail(error + "\n" + kUsage, kToolUsage);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kToolOk;
  }
  if (options.version) {
    std::puts("kavel-decode " KAVEL_VERSION);
    return kToolOk;
  }
  if (options.complete_options) {
    std::fputs(CompletionLines(std::span<const Row>(kRows)).c_str(), stdout);
    return kToolOk;
  }
  if (words.positional.empty()) return Fail(std::string("no input file\n") + kUsage, kToolUsage);
  if (words.positional.size() > 1)
    return Fail("more than one input file\n" + std::string(kUsage), kToolUsage);
  const std::string& path = words.positional[0];
  const OfflineSettings& settings = options.settings;
  const bool all = options.all;
  if (all && (options.freq_given || settings.no_squelch)) {
    return Fail(std::string("--all tunes every station itself and keeps its squelch; drop "
                            "--freq and --no-squelch\n") +
                    kUsage,
                kToolUsage);
  }

  auto reader = WavReader::Open(path, &error);
  if (!reader) return Fail(error, kToolFile);
  if (!reader->warning().empty())
    std::fprintf(stderr, "kavel-decode: %s\n", reader->warning().c_str());

  if (all) {
    const int rc = DecodeAll(reader.get(), settings.ascii, options.classic);
    std::fflush(stdout);
    if (rc != kToolOk) return rc;
    if (!reader->error().empty())
      return Fail(QuoteForMessage(path) + ": " + reader->error(), kToolFile);
    if (std::ferror(stdout))
      return Fail(std::string("standard output: ") + std::strerror(errno), kToolFile);
    return kToolOk;
  }
  if (!options.classic && !settings.ascii) {
    const int rc = DecodeSoft(reader.get(), settings);
    std::fflush(stdout);
    if (rc != kToolOk) return rc;
    if (!reader->error().empty())
      return Fail(QuoteForMessage(path) + ": " + reader->error(), kToolFile);
    if (std::ferror(stdout))
      return Fail(std::string("standard output: ") + std::strerror(errno), kToolFile);
    return kToolOk;
  }
  OfflineTerminal terminal;
  if (!terminal.Start(
          settings, ProgramDirectory(), [](uint8_t c) { std::fputc(c, stdout); }, &error)) {
    return Fail(error, kToolFile);
  }
  std::vector<float> block(1 << 15);
  while (true) {
    const size_t n = reader->Read(block);
    if (n == 0) break;
    terminal.Receive(std::span(block).first(n));
  }
  terminal.Finish();
  std::fflush(stdout);
  if (!reader->error().empty())
    return Fail(QuoteForMessage(path) + ": " + reader->error(), kToolFile);
  if (std::ferror(stdout))
    return Fail(std::string("standard output: ") + std::strerror(errno), kToolFile);
  return kToolOk;
}
