// kavel: the operator's terminal. Sets up the machine's facilities (screen, keys,
// sound, clock, files, the modem link) and runs the terminal from start-up to
// shutdown. SIGINT, SIGTERM and SIGHUP end it through the normal shutdown.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "app/band_monitor.h"
#include "app/embedded_modem.h"
#include "station/command_line.h"
#include "station/kavel_options.h"
#include "station/settings_file.h"
#include "terminal/terminal.h"
#include "modem/sound_card.h"
#include "operating/operating_position.h"
#include "operating/places.h"
#include "platform/diagnostics.h"
#include "platform/idle_wait.h"
#include "platform/platform.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_processes.h"
#include "platform/posix/system_clock.h"
#include "platform/posix/termios_port.h"
#include "platform/program_dir.h"
#include "platform/quote.h"
#include "platform/scripted_keyboard.h"
#include "platform/sdl/screen_host.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_speaker.h"

namespace {

using namespace kavel;

constexpr int kExitCantCreate = 73;  // the settings file could not be written

// The program's one stop request and the signal that made it: a signal handler
// can reach nothing else.
volatile std::sig_atomic_t caught_signal = 0;
std::atomic<bool> stop_requested{false};

void OnStopSignal(int sig) {
  caught_signal = sig;
  stop_requested.store(true, std::memory_order_relaxed);
}

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  // The settings first, so the command line wins; a fault in them is said and the
  // rest of them used.
  PosixFileSystem files;
  const std::string settings = SettingsPath();
  if (!settings.empty()) RemoveLeftoverWrites(files, PosixProcesses(), settings);
  if (!settings.empty() && !LoadSettings(files, settings, &options, &error)) {
    std::fprintf(stderr, "kavel: %s\n", error.c_str());
  }
  if (!ParseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr, "kavel: %s\nusage: kavel [options] [PORT [CALLSIGN [LOCATION]]] (see --help)\n",
                 error.c_str());
    return kExitUsage;
  }
  if (options.modem == "serial" && (!options.ptt.empty() || !options.tx_wav.empty())) {
    std::fputs("kavel: --ptt and --tx-wav belong to the built-in modem; a modem on a serial port "
               "keys and records its own transmitter\n",
               stderr);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::puts("kavel " KAVEL_VERSION);
    return kExitOk;
  }
  if (options.complete_options) {
    std::fputs(CompletionLines(KavelOptionTable()).c_str(), stdout);
    return kExitOk;
  }
  if (options.save_settings) {
    if (settings.empty() || !SaveSettings(files, settings, options, &error)) {
      std::fprintf(stderr, "kavel: %s\n",
                   settings.empty() ? "neither XDG_CONFIG_HOME nor HOME is set" : error.c_str());
      return kExitCantCreate;
    }
    std::printf("kavel: settings written to %s\n", QuoteForMessage(settings).c_str());
    return kExitOk;
  }
  if (options.list_audio) {
    if (!ListAudioDevices(stdout, &error)) {
      std::fprintf(stderr, "kavel: %s\n", error.c_str());
      return kExitNoGraphics;
    }
    return kExitOk;
  }

  auto keyboard = std::make_unique<ScriptedKeyboard>();
  keyboard->SetTextCodes(Utf8ToCp437);  // a script types what the window would
  if (!options.keys.empty() && !keyboard->LoadFile(options.keys, &error)) {
    std::fprintf(stderr, "kavel: %s\n", error.c_str());
    return kExitUsage;
  }

  InstallStopSignals();
  SystemClock clock;
  SdlSpeaker speaker;
  ConditionIdle idle;
  TerminalWiring wiring;
  wiring.platform.files = &files;
  wiring.platform.clock = &clock;
  wiring.platform.speaker = &speaker;
  wiring.stop = &stop_requested;

  // The modem starts once the alphabet is loaded, right before the link opens: the
  // serial modem is on a real line; the embedded one offers its end of a pty. Both go
  // through the termios port.
  EmbeddedModem modem;
  // A soundcard lost and back mid-run is said on standard error and in the window.
  OperatorNotices notices;
  modem.SetDiagnostics(&notices);
  wiring.notices = &notices;
  // A script that cannot be played to its end (changed or unreadable since it was
  // checked) has typed only part of what it meant to: said on one line as it stops.
  keyboard->SetDiagnostics(&notices);
  TermiosPort port;
  wiring.port = &port;
  wiring.start_modem = [&](std::string* device, std::string* why) {
    if (options.modem == "serial") return true;  // the line named by the options
    return modem.Start(options, device, why);
  };
  // Where the audio is ours, a detector beside the modem helps carrier detect and AFC.
  if (options.modem != "serial") wiring.signal_report = modem.signal_report();

  // Headless, a run on a recording ends by itself once the recording has played, the
  // key script has been typed and nothing is left to send; a window stays open for
  // the operator.
  if (options.headless) {
    wiring.source_ended = [&] { return modem.SourceEnded() && keyboard->Finished(); };
  }

  // The receive frequency goes back into a settings file the operator keeps; none is
  // made unasked.
  wiring.ended_on = [&](double rx_hz) {
    if (settings.empty() || ::access(settings.c_str(), F_OK) != 0) return;
    if (!SaveRxFrequency(files, settings, rx_hz, &error)) std::fprintf(stderr, "kavel: %s\n", error.c_str());
  };

  // The band view beside the screen: the embedded modem's audio; a modem on a serial
  // port sends phase samples only.
  std::unique_ptr<BandMonitor> band;
  Alphabet band_alphabet;
  if (!options.no_band_view) {
    // The browser's receivers read with the alphabet the terminal reads with.
    LoadAlphabet(&files, FindAlphabetFile(&files, ProgramDirectory()), &band_alphabet);
    band = std::make_unique<BandMonitor>(&band_alphabet);
    band->SetCallsign(options.callsign);
    if (options.modem == "serial") {
      band->SetNoAudio("a modem on a serial port gives no audio");
    } else {
      modem.SetReceiveTap([&band](std::span<const float> audio) { band->Feed(audio); });
      band->SetDial([&modem] { return modem.DialHz(); });
    }
    wiring.band = band.get();
  }

  // The operating position: QSO fields, macros, logbook and transcript, in front of
  // the screen's keys and listening to the terminal.
  SystemUtcClock utc;
  operating::OperatingPosition position(&files, &utc, operating::PlacesFromEnvironment(),
                                        KAVEL_VERSION, &DefaultDiagnostics());
  if (!position.LoadMacros(&error)) std::fprintf(stderr, "kavel: %s\n", error.c_str());
  if (options.modem != "serial") {
    position.SetDial([&modem] { return modem.DialHz(); });
    position.SetStation(options.tx_level_db, [&modem] { return modem.Measures(); });
  }

  const ScreenOptions screen{options.headless, options.screenshot, band.get(), position.panel()};
  std::unique_ptr<ScreenHost> host = MakeScreenHost(screen, keyboard.get(), &idle, &stop_requested);
  wiring.screen = host.get();
  position.SetKeys(host->keyboard());
  wiring.keyboard = &position;
  wiring.attach = [&position](Terminal* terminal) { position.Attach(terminal); };
  int code = RunTerminal(options, ProgramDirectory(), wiring);
  modem.Stop();
  if (code == kExitOk && caught_signal != 0) code = 128 + caught_signal;
  return code;
}
