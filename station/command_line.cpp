// The terminal's command line, read through its option table.
#include "station/command_line.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/quote.h"
#include "station/kavel_options.h"
#include "station/option_values.h"

namespace kavel {

namespace {

constexpr const char* kQthLead = ", QTH ";

// Puts the loaded members of a group that the command line did not name back to what a
// fresh start holds.
void ReplaceGroup(OptionGroup group, const CommandLineWords& words, Options* options) {
  const Options fresh;
  for (const OptionRow<Options>& row : KavelOptionTable()) {
    if (row.group != group || row.leads || (row.flag != nullptr && words.Names(row.flag)))
      continue;
    row.set(options, *row.get(fresh));
  }
}

}  // namespace

std::string QthForLocation(const std::string& location) {
  if (location.empty()) return "";
  return (kQthLead + location).substr(0, kMaxQthLength);
}

std::string LocationInQth(const std::string& qth) {
  return qth.rfind(kQthLead, 0) == 0 ? qth.substr(std::strlen(kQthLead)) : "";
}

std::string UsageText() {
  constexpr size_t kWidth = kKavelUsageWidth;
  return "usage: kavel [options] [PORT [CALLSIGN [LOCATION]]]\n" +
         UsageEntry("PORT", "serial port 1..4 (/dev/ttyS0..3) of a modem box, default 1", kWidth) +
         UsageEntry("CALLSIGN", "your callsign, default NOCALL (at most 15 characters)", kWidth) +
         UsageEntry("LOCATION", "location for the beacon text (at most 9 characters)", kWidth) +
         "options:\n" + UsageLines(KavelOptionTable(), kWidth) +
         "keys: F1 alphabet  F2 DCD  F3 NET  F4 AFC  F5 TX  F6 CW id  F7 sound  F8 log\n"
         "      F9 send file  F10 quit (also Ctrl-Q)  Left/Right tune 1 Hz  PgUp/PgDn 10 Hz\n"
         "      Up/Down next station  Esc abort a transmission  click a station to tune\n"
         "      Alt-F1 auto CQ (also Ctrl-F1)  Alt-F2 beacon (also Ctrl-F2)\n";
}

bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error) {
  CommandLineWords words;
  if (!ParseOptions(KavelOptionTable(), argc, argv, options, &words, error)) return false;
  const std::vector<std::string>& positional = words.positional;
  auto present = [&](size_t k) { return positional.size() > k && !positional[k].empty(); };
  // A group named on the command line replaces the loaded one whole; PORT leads the
  // modem's line.
  if (present(0)) ReplaceGroup(OptionGroup::kModemLine, words, options);
  for (const OptionRow<Options>& row : KavelOptionTable()) {
    if (row.leads && row.flag != nullptr && words.Names(row.flag))
      ReplaceGroup(row.group, words, options);
  }
  // A modem box keys its own transmitter: a loaded line is for the built-in modem.
  if (words.Names("--modem") && options->modem == "serial" && !words.Names("--ptt"))
    options->ptt.clear();

  if (RigChoice rig; !RigChoiceFor(*options, &rig, error)) return false;

  if (present(0)) {
    if (!ParseWholeNumber(positional[0], &options->port)) {
      *error = "serial port must be a number 1..4, not " + QuoteForMessage(positional[0]);
      return false;
    }
  }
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
  if (rig.empty()) {
    if (!options.rig_port.empty() || options.rig_speed != 0) {
      *error = "--rig-port and --rig-speed need --rig MODEL";
      return false;
    }
    return true;
  }
  if (rig == "rigctld" || rig.rfind("rigctld:", 0) == 0) {
    if (!options.rig_port.empty() || options.rig_speed != 0) {
      *error = "rigctld has its own port and speed: give its address as --rig rigctld:HOST:PORT";
      return false;
    }
    choice->model = kRigctldModel;
    choice->port = rig == "rigctld" ? kRigctldAddress : rig.substr(8);
    const size_t colon = choice->port.rfind(':');
    int tcp_port = 0;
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
  choice->port = options.rig_port;
  choice->speed = options.rig_speed;
  return true;
}

std::string SerialDeviceFor(const Options& options) {
  if (!options.serial_device.empty()) return options.serial_device;
  return "/dev/ttyS" + std::to_string(options.port - 1);
}

}  // namespace kavel
