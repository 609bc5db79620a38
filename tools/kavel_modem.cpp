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
#include "modem/modem_runner.h"
#include "modem/pty_pair.h"
#include "modem/sound_card.h"
#include "platform/quote.h"

namespace {

using namespace kavel;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 64;
constexpr int kExitNoAudio = 69;
constexpr int kExitNoLink = 74;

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
  bool seeded = false;
  uint32_t seed = 0;
  bool list_audio = false;
  bool help = false;
  bool version = false;
};

const char kUsage[] =
    "usage: kavel-modem [options]\n"
    "  --modem KIND          audio: sim (default) | sound | loop | wav:FILE\n"
    "  --serial-device PATH  serve this serial line (default: a new pseudo-terminal,\n"
    "                        whose path is printed)\n"
    "  --audio-device NAME   soundcard for --modem sound; with sim, loop or wav the\n"
    "                        received audio plays on it (\"default\": the usual card)\n"
    "  --audio-in NAME       capture device alone, in place of --audio-device\n"
    "  --audio-out NAME      playback device alone\n"
    "  --list-audio          list the soundcards and exit\n"
    "  --speed N             run sim, loop and wav N times faster than real time\n"
    "  --tx-wav FILE         write the transmitted audio to a WAV file\n"
    "  --ptt DEVICE:rts|dtr  key a transmitter through a serial control line\n"
    "  --rig MODEL|rigctld[:HOST:PORT] [--rig-port DEVICE] [--rig-speed N]\n"
    "                        a rig through hamlib, keyed by CAT unless --ptt is given\n"
    "  --seed N              the simulated band's seed (the same band every run)\n"
    "  -h, --help, --version\n"
    "runs until SIGINT, SIGTERM or SIGHUP\n";

// Audio kinds the modem knows; anything else is a bad command line, not missing audio.
bool KnownAudio(const std::string& kind) {
  return kind == "sim" || kind == "sound" || kind == "loop" ||
         (kind.rfind("wav:", 0) == 0 && kind.size() > 4);
}

// A --seed value: decimal digits only, at most 2^32 - 1.
bool ParseSeed(const std::string& text, uint32_t* seed) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *seed);
  return ec == std::errc() && end == text.data() + text.size();
}

bool Parse(int argc, char** argv, ToolOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const OptionArg option = SplitOption(argv[i]);
    const std::string& arg = option.name;
    auto take = [&](std::string* target) {
      return TakeOptionValue(option, argc, argv, &i, target, error);
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--version") {
      o->version = true;
    } else if (arg == "--list-audio") {
      o->list_audio = true;
    } else if (arg == "--modem") {
      if (!take(&o->modem)) return false;
    } else if (arg == "--serial-device") {
      if (!take(&o->serial_device)) return false;
    } else if (arg == "--audio-device") {
      if (!take(&o->audio_device)) return false;
    } else if (arg == "--audio-in") {
      if (!take(&o->audio_in)) return false;
    } else if (arg == "--audio-out") {
      if (!take(&o->audio_out)) return false;
    } else if (arg == "--tx-wav") {
      if (!take(&o->tx_wav)) return false;
    } else if (arg == "--ptt") {
      if (!take(&o->ptt)) return false;
      std::string device;
      bool rts = true;
      if (!ParsePttOption(o->ptt, &device, &rts, error)) return false;
    } else if (arg == "--rig") {
      if (!take(&o->rig.rig)) return false;
    } else if (arg == "--rig-port") {
      if (!take(&o->rig.rig_port)) return false;
    } else if (arg == "--rig-speed") {
      if (!take(&text)) return false;
      char* end = nullptr;
      const long speed = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || speed <= 0 || speed > 10000000) {
        *error = "--rig-speed needs a number of bit/s, not \"" + text + "\"";
        return false;
      }
      o->rig.rig_speed = static_cast<int>(speed);
    } else if (arg == "--speed") {
      if (!take(&text) || !ParseSpeed(text, &o->speed, error)) return false;
    } else if (arg == "--seed") {
      if (!take(&text)) return false;
      if (!ParseSeed(text, &o->seed)) {
        *error = "--seed needs a whole number of 0 to 4294967295, not " + QuoteForMessage(text);
        return false;
      }
      o->seeded = true;
    } else {
      *error = "unknown argument " + QuoteForMessage(arg);
      return false;
    }
  }
  if (RigChoice rig; !RigChoiceFor(o->rig, &rig, error)) return false;
  if (o->modem == "serial") {
    *error = "kavel-modem is the modem: choose its audio with --modem sim|sound|loop|wav:FILE";
    return false;
  }
  if (!KnownAudio(o->modem)) {
    *error = "unknown audio " + QuoteForMessage(o->modem) + " (sim, sound, loop or wav:FILE)";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ToolOptions options;
  std::string error;
  if (!Parse(argc, argv, &options, &error)) {
    std::fprintf(stderr, "kavel-modem: %s\n%s", error.c_str(), kUsage);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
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
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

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
  runner.SetMonitor(MakeMonitor(options.modem, playback_device));
  if (!runner.Start(&error)) {
    std::fprintf(stderr, "kavel-modem: %s\n", error.c_str());
    if (options.serial_device.empty())
      pty.Close();
    else
      ::close(fd);
    return kExitNoAudio;
  }
  if (options.serial_device.empty()) {
    std::printf("kavel-modem: terminal side is %s\n", pty.slave_path().c_str());
  } else {
    std::printf("kavel-modem: serving %s\n", QuoteForMessage(options.serial_device).c_str());
  }
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  runner.Stop();
  const std::string summary = runner.Summary();
  if (!summary.empty()) std::fprintf(stderr, "kavel-modem: %s\n", summary.c_str());
  if (!options.serial_device.empty()) ::close(fd);
  return kExitOk;
}
