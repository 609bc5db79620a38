// kavel-modem: the software modem as a program of its own, for a terminal on
// another machine or in another process. It serves a serial line (--serial-device)
// or a new pseudo-terminal whose path it prints, with audio from the simulated
// band, the soundcard, a loopback or a WAV recording, until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "station/command_line.h"
#include "station/option_table.h"
#include "station/option_values.h"
#include "modem/audio_choice.h"
#include "modem/modem_runner.h"
#include "modem/pty_pair.h"
#include "modem/sound_card.h"
#include "platform/quote.h"

namespace {

using namespace kavel;

// kExitNoAudio also covers a runner that fails to start, whatever the reason, so a caller has to
// read the message on standard error to tell the cases apart.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 64;
constexpr int kExitNoAudio = 69;
constexpr int kExitNoLink = 74;

// Filled in by the row setters below. The initial values are what holds when an option is not
// given, and an empty string means "not given" to the code in main, for example when it picks the
// audio devices or chooses between serial line and pseudo-terminal.
struct ToolOptions {
  std::string modem = "sim";
  std::string serial_device;
  std::string audio_device;
  std::string audio_in;
  std::string audio_out;
  std::string tx_wav;
  std::string ptt;
  Options rig;  // --rig, --rig-port and --rig-speed, read as kavel reads them
  double speed = 1.0;
  // Kept apart from the value because 0 is a valid seed: --seed 0 must give the same band every
  // run, while no --seed at all draws a random one.
  bool seeded = false;
  uint32_t seed = 0;
  bool list_audio = false;
  bool help = false;
  bool version = false;
  bool complete_options = false;
};

using Row = OptionRow<ToolOptions>;

// The member is a template argument, so each instantiation is a plain function that can stand in a
// constexpr row. It accepts whatever text it is given; a bad device or file name only shows when
// it is used.
template <std::string ToolOptions::*member>
bool Take(ToolOptions* o, const std::string& value) {
  o->*member = value;
  return true;
}
template <bool ToolOptions::*member>
bool Switch(ToolOptions* o, const std::string&) {
  o->*member = true;
  return true;
}

constexpr char kNeedsSeed[] = "needs a whole number of 0 to 4294967295";

// A --seed value: decimal digits only, at most 2^32 - 1.
bool ParseSeed(const std::string& text, uint32_t* seed) {
  // An empty value, a sign, a blank or a trailing letter is refused here, which leaves only
  // overflow for from_chars to report: 4294967295 converts, 4294967296 gives an error code and
  // leaves the seed as it was.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *seed);
  return ec == std::errc() && end == text.data() + text.size();
}

// The one table behind the parser, the usage text and the completion list, so an option added here
// appears in all of them. A setter returns false to refuse its value.
constexpr Row kRows[] = {
    // Serial is refused after parsing, with the reason: this program is the modem.
    {.flag = "--modem",
     .value = "KIND",
     .needs = kNeedsAudioKind,
     .set = [](ToolOptions* o, const std::string& v) {
       if (!ValidAudioKind(v) && v != "serial") return false;
       o->modem = v;
       return true;
     },
     .help = "audio: sim (default) | sound | loop | wav:FILE"},
    {.flag = "--serial-device",
     .value = "PATH",
     .set = Take<&ToolOptions::serial_device>,
     .help = "serve this serial line (default: a new pseudo-terminal,\n"
             "whose path is printed)"},
    {.flag = "--audio-device",
     .value = "NAME",
     .set = Take<&ToolOptions::audio_device>,
     .help = "soundcard for --modem sound; with sim, loop or wav the\n"
             "received audio plays on it (\"default\": the usual card)"},
    {.flag = "--audio-in",
     .value = "NAME",
     .set = Take<&ToolOptions::audio_in>,
     .help = "capture device alone, in place of --audio-device"},
    {.flag = "--audio-out",
     .value = "NAME",
     .set = Take<&ToolOptions::audio_out>,
     .help = "playback device alone"},
    {.flag = "--list-audio",
     .set = Switch<&ToolOptions::list_audio>,
     .help = "list the soundcards and exit"},
    {.flag = "--speed",
     .value = "N",
     .needs = kNeedsSpeed,
     .set = [](ToolOptions* o, const std::string& v) { return ParseSpeed(v, &o->speed); },
     .help = "run sim, loop and wav N times faster than real time"},
    {.flag = "--tx-wav",
     .value = "FILE",
     .set = Take<&ToolOptions::tx_wav>,
     .help = "write the transmitted audio to a WAV file"},
    {.flag = "--ptt",
     .value = "DEVICE:rts|dtr",
     .needs = kNeedsPtt,
     .set = [](ToolOptions* o, const std::string& v) {
       if (!ValidPttOption(v)) return false;
       o->ptt = v;
       return true;
     },
     .help = "key a transmitter through a serial control line"},
    // Checked with its port and speed, once all are known (RigChoiceFor).
    {.flag = "--rig",
     .value = "MODEL|rigctld[:HOST:PORT]",
     .set = [](ToolOptions* o, const std::string& v) {
       o->rig.rig = v;
       return true;
     },
     .help = "a rig through hamlib, keyed by CAT unless --ptt is given"},
    {.flag = "--rig-port",
     .value = "DEVICE",
     .set = [](ToolOptions* o, const std::string& v) {
       o->rig.rig_port = v;
       return true;
     },
     .help = "the rig's serial port"},
    {.flag = "--rig-speed",
     .value = "N",
     .needs = kNeedsRigSpeed,
     .set = [](ToolOptions* o, const std::string& v) { return ParseRigSpeed(v, &o->rig.rig_speed); },
     .help = "the rig's speed in bit/s (default: the model's own)"},
    {.flag = "--seed",
     .value = "N",
     .needs = kNeedsSeed,
     .set = [](ToolOptions* o, const std::string& v) {
       // The flag is set only after the number has been accepted, so seeded never goes with a seed
       // that was not read.
       if (!ParseSeed(v, &o->seed)) return false;
       o->seeded = true;
       return true;
     },
     .help = "the simulated band's seed (the same band every run)"},
    {.flag = "--help", .set = Switch<&ToolOptions::help>},
    {.flag = "--version", .set = Switch<&ToolOptions::version>},
    // For a shell's completion script: the flags, one a line (CompletionLines).
    {.flag = "--complete-options", .set = Switch<&ToolOptions::complete_options>, .hidden = true},
};

// The usage's left column, as wide as its widest option but --rig.
constexpr size_t kUsageWidth = 21;

// Used both for --help on standard output and after an error message on standard error.
std::string ModemUsageText() {
  return "usage: kavel-modem [options]\n" + UsageLines(std::span<const Row>(kRows), kUsageWidth) +
         "runs until SIGINT, SIGTERM or SIGHUP\n";
}

// Reads the command line and then makes the checks that need all of it. They run before main looks
// at --help or --version, so --help together with --modem serial still ends as a usage error.
bool Parse(int argc, char** argv, ToolOptions* o, std::string* error) {
  CommandLineWords words;
  if (!ParseOptions(std::span<const Row>(kRows), argc, argv, o, &words, error)) return false;
  if (!words.positional.empty()) {
    *error = "unknown argument " + QuoteForMessage(words.positional[0]);
    return false;
  }
  // The choice made here is thrown away; the call only finds a bad combination while it can still
  // be reported as a usage error. main repeats it to fill the runner's configuration.
  if (RigChoice rig; !RigChoiceFor(o->rig, &rig, error)) return false;
  if (o->modem == "serial") {
    *error = "kavel-modem is the modem: choose its audio with --modem sim|sound|loop|wav:FILE";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ToolOptions options;
  std::string error;
  if (!Parse(argc, argv, &options, &error)) {
    std::fprintf(stderr, "kavel-modem: %s\n%s", error.c_str(), ModemUsageText().c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(ModemUsageText().c_str(), stdout);
    return kExitOk;
  }
  if (options.complete_options) {
    std::fputs(CompletionLines(std::span<const Row>(kRows)).c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::puts("kavel-modem " KAVEL_VERSION);
    return kExitOk;
  }
  if (options.list_audio) {
    if (!ListAudioDevices(stdout, &error)) {
      std::fprintf(stderr, "kavel-modem: %s\n", error.c_str());
      return kExitNoAudio;
    }
    return kExitOk;
  }

  // The stop signals are taken by sigwait below; every thread started from here on
  // (the runner, the audio callbacks) inherits the block and never sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  // sigwait needs these signals blocked, and the mask must be set before the audio backend is
  // made, as that is the first step that might start a thread. A stop signal that arrives during
  // the set-up stays pending and ends the wait below at once.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Writing to a pipe whose reader has gone then fails with EPIPE instead of ending the process
  // before the runner is stopped.
  signal(SIGPIPE, SIG_IGN);

  // The one-way options win over --audio-device, each for its own direction: --audio-device A
  // --audio-out B captures from A and plays on B.
  const std::string capture_device =
      options.audio_in.empty() ? options.audio_device : options.audio_in;
  const std::string playback_device =
      options.audio_out.empty() ? options.audio_device : options.audio_out;
  std::unique_ptr<AudioBackend> audio =
      MakeAudioBackend(options.modem, capture_device, playback_device,
                       options.seeded ? options.seed : std::random_device{}(), &error);
  if (!audio) {
    // The kind was checked above: what is left is audio that cannot be had (the
    // simulated band without a usable alphabet).
    std::fprintf(stderr, "kavel-modem: %s\n", error.c_str());
    return kExitNoAudio;
  }

  PtyPair pty;
  // Borrowed from pty in the pseudo-terminal case, opened by main in the serial case. That is why
  // main closes it directly only when a serial device was named.
  int fd = -1;
  RunnerConfig config;
  config.speed = options.speed;
  config.tx_wav = options.tx_wav;
  config.ptt = options.ptt;
  RigChoiceFor(options.rig, &config.rig, &error);  // checked while parsing
  if (options.serial_device.empty()) {
    if (!pty.Open(&error)) {
      std::fprintf(stderr, "kavel-modem: %s\n", error.c_str());
      return kExitNoLink;
    }
    fd = pty.master();
    config.unread_fd = pty.held_slave();
  } else {
    fd = OpenModemSerial(options.serial_device, &error);
    if (fd < 0) {
      std::fprintf(stderr, "kavel-modem: %s\n", error.c_str());
      return kExitNoLink;
    }
  }

  ModemRunner runner(std::move(audio), fd, config);
  // The monitor is handed over before Start, so it is in place when the runner begins.
  runner.SetMonitor(MakeMonitor(options.modem, playback_device));
  if (!runner.Start(&error)) {
    std::fprintf(stderr, "kavel-modem: %s\n", error.c_str());
    if (options.serial_device.empty())
      pty.Close();
    else
      ::close(fd);
    return kExitNoAudio;
  }
  // Printed only once the runner has started, so whoever reads the path finds a modem already
  // serving it.
  if (options.serial_device.empty()) {
    std::printf("kavel-modem: terminal side is %s\n", pty.slave_path().c_str());
  } else {
    std::printf("kavel-modem: serving %s\n", QuoteForMessage(options.serial_device).c_str());
  }
  // Standard output is fully buffered when it is a pipe; without the flush a program waiting for
  // the path would see nothing until this one exits.
  std::fflush(stdout);

  int sig = 0;
  // Blocks the main thread until one of the three signals comes. Which one it was makes no
  // difference: each leads to the same orderly stop and exit code 0.
  sigwait(&stop, &sig);
  // The runner is stopped before its summary is taken and before the serial descriptor it was
  // given is closed.
  runner.Stop();
  const std::string summary = runner.Summary();
  if (!summary.empty()) std::fprintf(stderr, "kavel-modem: %s\n", summary.c_str());
  if (!options.serial_device.empty()) ::close(fd);
  return kExitOk;
}
