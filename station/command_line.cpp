// Command-line parsing.
#include "station/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "modem/ptt_option.h"
#include "platform/quote.h"

namespace kavel {

namespace {

// Succeeds only when from_chars consumes the whole text as a decimal int: "12" passes, while an
// empty text, "12x", " 12", "+12" and a number too large for int fail. A minus sign is accepted,
// so range checks are left to the callers. *value must not be used after a failure, since "12x"
// has already stored 12 when the end test fails.
bool ParseWholeNumber(std::string_view text, int* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// Six characters that QthForLocation puts in front and LocationInQth looks for; the two stay
// inverse only while they share this text.
constexpr const char* kQthLead = ", QTH ";

}  // namespace

// The size test refuses a bare "wav:" with no file name after it. Whether the file exists is not
// looked at here.
bool ValidModemKind(const std::string& kind) {
  return kind == "sim" || kind == "sound" || kind == "loop" || kind == "serial" ||
         (kind.rfind("wav:", 0) == 0 && kind.size() > 4);
}

// Only the verdict of ParsePttOption is kept; the device, the line and the reason it fills in are
// dropped, and callers word their own message.
bool ValidPttOption(const std::string& ptt) {
  std::string device, why;
  bool use_rts = false;
  return ParsePttOption(ptt, &device, &use_rts, &why);
}

// The lead counts towards the limit, so with 15 characters in all 9 are left for the location:
// "Amsterdam-Noord" becomes ", QTH Amsterdam". An empty location gives an empty text instead of a
// lead with nothing behind it.
std::string QthForLocation(const std::string& location) {
  if (location.empty()) return "";
  return (kQthLead + location).substr(0, kMaxQthLength);
}

// A location that was cut comes back in its short form, and passing that through QthForLocation
// again gives the same text. Text that does not begin with the lead gives an empty location.
std::string LocationInQth(const std::string& qth) {
  return qth.rfind(kQthLead, 0) == 0 ? qth.substr(std::strlen(kQthLead)) : "";
}

// Splits at the first '=', so a value may hold more of them: "--keys=a=b" gives the name "--keys"
// and the value "a=b". A word without the leading dashes or without '=' comes back whole as the
// name.
OptionArg SplitOption(const std::string& arg) {
  OptionArg option{arg, "", false};
  if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
    option.name = arg.substr(0, eq);
    option.value = arg.substr(eq + 1);
    option.has_value = true;
  }
  return option;
}

bool TakeOptionValue(const OptionArg& option, int argc, const char* const* argv, int* i,
                     std::string* value, std::string* error) {
  // Tests has_value and not the text, so "--ptt=" hands over an empty value, where a bare "--ptt"
  // would go on to take the next word.
  if (option.has_value) {
    *value = option.value;
    return true;
  }
  // The next word is the value even if it begins with a dash. *i is moved onto it so that the
  // caller's loop steps past it: with "--keys" at index 1 the file is at 2 and the loop goes on at
  // 3. When the option is the last word, *i stays where it is.
  if (*i + 1 >= argc) {
    *error = "option " + QuoteForMessage(option.name) + " needs a value";
    return false;
  }
  *value = argv[++*i];
  return true;
}

bool ParseSpeed(const std::string& text, double* speed, std::string* error) {
  char* end = nullptr;
  *speed = std::strtod(text.c_str(), &end);
  // The end test refuses trailing text such as "2x". Writing the comparison as !(x > 0) also
  // refuses NaN, which x <= 0 would let through.
  if (text.empty() || *end != '\0' || !(*speed > 0)) {
    *error = "--speed needs a number greater than 0, not " + QuoteForMessage(text);
    return false;
  }
  return true;
}

// The text is one literal, separate from the branches in ParseCommandLine, so a changed option or
// default has to be changed here too.
std::string UsageText() {
  return "usage: kavel [options] [PORT [CALLSIGN [LOCATION]]]\n"
         "  PORT                 serial port 1..4 (/dev/ttyS0..3) of a modem box, default 1\n"
         "  CALLSIGN             your callsign, default NOCALL (at most 15 characters)\n"
         "  LOCATION             location for the beacon text (at most 9 characters)\n"
         "options:\n"
         "  --modem KIND         sim (default) | sound | loop | wav:FILE | serial\n"
         "  --serial-device PATH the modem's serial device, in place of PORT\n"
         "  --audio-device NAME  soundcard for --modem sound; with sim, loop or wav: plays\n"
         "                       the received audio there (default: the usual card; none:\n"
         "                       no sound). A windowed sim band is heard unless none.\n"
         "  --audio-in NAME      capture device alone (the radio's audio out), in place\n"
         "                       of --audio-device\n"
         "  --audio-out NAME     playback device alone (the radio's audio in)\n"
         "  --list-audio         list the soundcards (by the names these take) and exit\n"
         "  --save-settings      write these settings (file and command line) to\n"
         "                       ~/.config/kavel/kavel.conf and exit\n"
         "  --ptt DEVICE:rts|dtr key a transmitter through a serial control line\n"
         "  --rig MODEL          a rig through hamlib (its model number, rigctl -l), keyed\n"
         "                       by CAT unless --ptt names a line; dial read each second\n"
         "  --rig rigctld[:HOST:PORT]  a rig behind rigctld (default localhost:4532)\n"
         "  --rig-port DEVICE    the rig's serial port;  --rig-speed N  its bit/s\n"
         "  --tx-wav FILE        write what the modem transmits to a WAV file\n"
         "  --speed N            play a WAV recording N times faster than real time\n"
         "  --tx-timeout MIN     end an over keyed this long (default 10 minutes; 0: never)\n"
         "  --headless           run without a window\n"
         "  --no-band-view       the 640 x 480 screen alone, without the band view\n"
         "  --screenshot FILE    write the screen to a PNG file when the program ends\n"
         "  --keys FILE          take keys from a script ({F1}, {Alt-F1}, {wait 1.5}, ...)\n"
         "  -h, --help, --version\n"
         "keys: F1 alphabet  F2 DCD  F3 NET  F4 AFC  F5 TX  F6 CW id  F7 sound  F8 log\n"
         "      F9 send file  F10 quit (also Ctrl-Q)  Left/Right tune 1 Hz  PgUp/PgDn 10 Hz\n"
         "      Up/Down next station  Esc abort a transmission  click a station to tune\n"
         "      Alt-F1 auto CQ (also Ctrl-F1)  Alt-F2 beacon (also Ctrl-F2)\n";
}

// Works in two passes: the loop stores options as it meets them and sets positionals aside, then
// the checks run on the merged result, loaded values included. Options are written as they are
// read, so after a false return *options may be partly changed. An option given twice keeps its
// last value.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error) {
  std::vector<std::string> positional;
  std::vector<std::string> given;  // the options named, to drop what they replace
  auto named = [&](const char* name) {
    return std::find(given.begin(), given.end(), name) != given.end();
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // -h is help, as everywhere; any other single-dash word is a mistyped option, never
    // a PORT or a callsign (a negative number is still read as a PORT and refused there).
    if (arg == "-h") arg = "--help";
    // A lone "-" is too short for this test and goes on as a positional.
    if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
      *error = "unknown option " + QuoteForMessage(arg);
      return false;
    }
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      positional.push_back(arg);
      continue;
    }
    const OptionArg option = SplitOption(arg);
    // From here arg is the bare name, so "--speed=2" and "--speed 2" match the same branch below
    // and are recorded alike in given.
    arg = option.name;
    given.push_back(arg);
    // Refuses a value joined with '=', so "--headless=no" is an error and does not switch headless
    // on.
    auto flag = [&](bool* target) {
      if (option.has_value) {
        *error = "option " + QuoteForMessage(arg) + " takes no value";
        return false;
      }
      *target = true;
      return true;
    };
    // Passes the loop's own index, which TakeOptionValue advances when the value is a separate
    // word.
    auto take = [&](std::string* target) {
      return TakeOptionValue(option, argc, argv, &i, target, error);
    };
    bool ok = true;
    if (arg == "--help")
      ok = flag(&options->help);
    else if (arg == "--version")
      ok = flag(&options->version);
    else if (arg == "--headless")
      ok = flag(&options->headless);
    else if (arg == "--list-audio")
      ok = flag(&options->list_audio);
    else if (arg == "--no-band-view")
      ok = flag(&options->no_band_view);
    else if (arg == "--save-settings")
      ok = flag(&options->save_settings);
    else if (arg == "--serial-device")
      ok = take(&options->serial_device);
    else if (arg == "--screenshot")
      ok = take(&options->screenshot);
    else if (arg == "--keys")
      ok = take(&options->keys);
    else if (arg == "--modem")
      ok = take(&options->modem);
    else if (arg == "--audio-device")
      ok = take(&options->audio_device);
    else if (arg == "--audio-in")
      ok = take(&options->audio_in);
    else if (arg == "--audio-out")
      ok = take(&options->audio_out);
    else if (arg == "--ptt")
      ok = take(&options->ptt);
    else if (arg == "--tx-wav")
      ok = take(&options->tx_wav);
    else if (arg == "--rig")
      ok = take(&options->rig);
    else if (arg == "--rig-port")
      ok = take(&options->rig_port);
    else if (arg == "--rig-speed") {
      std::string text;
      ok = take(&text);
      // ok is tested first so that a missing value keeps the message from take. Zero is refused
      // when typed, although a stored 0 stands for the model's own speed.
      if (ok && (!ParseWholeNumber(text, &options->rig_speed) || options->rig_speed <= 0)) {
        *error = "--rig-speed needs a number of bit/s, not " + QuoteForMessage(text);
        ok = false;
      }
    } else if (arg == "--tx-timeout") {
      std::string text;
      ok = take(&text);
      // Unlike the rig speed, 0 is a valid answer here and turns the limit off.
      if (ok && (!ParseWholeNumber(text, &options->tx_timeout_minutes) ||
                 options->tx_timeout_minutes < 0)) {
        *error = "--tx-timeout needs a number of minutes (0: none), not " + QuoteForMessage(text);
        ok = false;
      }
    } else if (arg == "--speed") {
      std::string text;
      ok = take(&text) && ParseSpeed(text, &options->speed, error);
    } else {
      *error = "unknown option " + QuoteForMessage(arg);
      ok = false;
    }
    if (!ok) return false;
  }
  // Checked after the loop so that a modem kind from the settings is held to the same rule as a
  // typed one.
  if (!ValidModemKind(options->modem)) {
    *error = "unknown modem " + QuoteForMessage(options->modem) +
             " (sim, sound, loop, wav:FILE or serial)";
    return false;
  }
  // An empty ptt means no control line and is not checked.
  if (!options->ptt.empty() && !ValidPttOption(options->ptt)) {
    *error = "--ptt needs DEVICE:rts or DEVICE:dtr, not " + QuoteForMessage(options->ptt);
    return false;
  }
  // An empty word keeps its place without setting anything: kavel "" MYCALL leaves the port as it
  // was and sets the callsign.
  auto present = [&](size_t k) { return positional.size() > k && !positional[k].empty(); };
  // A group named on the command line replaces the loaded one whole.
  if (present(0) && !named("--serial-device")) options->serial_device.clear();
  // CaptureDeviceFor and PlaybackDeviceFor prefer the single-direction names, so a loaded one left
  // here would override the device just typed.
  if (named("--audio-device")) {
    if (!named("--audio-in")) options->audio_in.clear();
    if (!named("--audio-out")) options->audio_out.clear();
  }
  // RigChoiceFor refuses a port or speed beside rigctld, so loaded ones would make a typed "--rig
  // rigctld" fail. This has to come before that check.
  if (named("--rig")) {
    if (!named("--rig-port")) options->rig_port.clear();
    if (!named("--rig-speed")) options->rig_speed = 0;
  }
  // A modem box keys its own transmitter: a loaded line is for the built-in modem.
  if (named("--modem") && options->modem == "serial" && !named("--ptt")) options->ptt.clear();

  // The choice itself is thrown away; the call is made for its check and its message.
  if (RigChoice rig; !RigChoiceFor(*options, &rig, error)) return false;

  if (present(0)) {
    if (!ParseWholeNumber(positional[0], &options->port)) {
      *error = "serial port must be a number 1..4, not " + QuoteForMessage(positional[0]);
      return false;
    }
  }
  // The range matters only when the port number will name the device. It is tested on the merged
  // value, so a loaded port of 7 is refused as a typed one is, while with a serial device set it
  // passes.
  if (options->serial_device.empty() && (options->port < 1 || options->port > 4)) {
    *error = "serial port " + std::to_string(options->port) +
             " does not exist: use 1..4, or name a device with --serial-device";
    return false;
  }
  if (present(1)) options->callsign = positional[1].substr(0, kMaxCallsignLength);
  if (present(2)) options->qth = QthForLocation(positional[2]);
  return true;
}

std::string CaptureDeviceFor(const Options& options) {
  return options.audio_in.empty() ? options.audio_device : options.audio_in;
}

std::string PlaybackDeviceFor(const Options& options) {
  return options.audio_out.empty() ? options.audio_device : options.audio_out;
}

bool RigChoiceFor(const Options& options, RigChoice* choice, std::string* error) {
  *choice = RigChoice{};
  const std::string& rig = options.rig;
  // No rig is a valid choice, reported as success with a default RigChoice. A port or speed
  // without a rig is an error.
  if (rig.empty()) {
    if (!options.rig_port.empty() || options.rig_speed != 0) {
      *error = "--rig-port and --rig-speed need --rig MODEL";
      return false;
    }
    return true;
  }
  // The colon is part of the prefix, so "rigctldx" does not match and is refused further down as a
  // model number.
  if (rig == "rigctld" || rig.rfind("rigctld:", 0) == 0) {
    if (!options.rig_port.empty() || options.rig_speed != 0) {
      *error = "rigctld has its own port and speed: give its address as --rig rigctld:HOST:PORT";
      return false;
    }
    choice->model = kRigctldModel;
    // Skips the 8 characters of "rigctld:". From "rigctld:localhost:4532" this leaves
    // "localhost:4532".
    choice->port = rig == "rigctld" ? kRigctldAddress : rig.substr(8);
    // The last colon separates the port, so a host that holds colons itself stays in one piece.
    const size_t colon = choice->port.rfind(':');
    int tcp_port = 0;
    // Both parts are required: "rigctld:4532" leaves no colon and "rigctld::4532" an empty host.
    // The npos test must come before the parse, because npos + 1 wraps to 0 and the whole text
    // would be read as the port.
    if (colon == 0 || colon == std::string::npos ||
        !ParseWholeNumber(std::string_view(choice->port).substr(colon + 1), &tcp_port) ||
        tcp_port < 1 || tcp_port > 65535) {
      *error = "--rig needs rigctld or rigctld:HOST:PORT, not " + QuoteForMessage(rig);
      return false;
    }
    return true;
  }
  if (!ParseWholeNumber(rig, &choice->model) || choice->model <= 0) {
    *error =
        "--rig needs a hamlib model number (rigctl -l lists them) or rigctld[:HOST:PORT], "
        "not " +
        QuoteForMessage(rig);
    *choice = RigChoice{};
    return false;
  }
  // An empty port and a speed of 0 are passed on as they are; neither is an error beside a model
  // number.
  choice->port = options.rig_port;
  choice->speed = options.rig_speed;
  return true;
}

// Ports count from 1 and devices from 0, so port 1 is /dev/ttyS0. Relies on the range check in
// ParseCommandLine for a port within 1..4.
std::string SerialDeviceFor(const Options& options) {
  if (!options.serial_device.empty()) return options.serial_device;
  return "/dev/ttyS" + std::to_string(options.port - 1);
}

}  // namespace kavel
