// The terminal's options and settings, one row each.
#include "station/kavel_options.h"

#include "link/frequency_text.h"
#include "station/option_values.h"
#include "transmitter/settings.h"

namespace kavel {

namespace {

using Row = OptionRow<Options>;

// A value taken as it is, for the many options that are a name or a path.
template <std::string Options::*member>
bool Take(Options* o, const std::string& value) {
  // Any text is accepted, the empty one included, so a row using this can also clear its field.
  // The member pointer is a template argument, which makes a separate captureless function for
  // each field that a constexpr row can hold.
  o->*member = value;
  return true;
}
// The counterpart of Take for reading a field back. The optional always holds a value: an unset
// field gives an empty string, not nullopt.
template <std::string Options::*member>
std::optional<std::string> Give(const Options& o) {
  return o.*member;
}
// A switch, which takes no value.
template <bool Options::*member>
bool Switch(Options* o, const std::string&) {
  // Can only turn a field on; the value is ignored. The rows that use it have no key and no
  // getter, so these switches have no entry in the settings file.
  o->*member = true;
  return true;
}

// The receive frequency as the settings file keeps it: to a tenth, as the panel shows.
std::optional<std::string> SavedRxFrequency(const Options& o) {
  // No frequency gives nullopt, which keeps "none" apart from any number and guards the
  // dereference below.
  if (!o.rx_frequency) return std::nullopt;
  const std::string text = FrequencyText(*o.rx_frequency);
  // Drops leading spaces so that the setting is a bare number: a text of "  1000.0" has its first
  // other character at index 2 and gives "1000.0". The text must hold at least one character that
  // is not a space, since substr throws when given npos.
  return text.substr(text.find_first_not_of(' '));
}

// A row with a flag is reachable from the command line and one with a key from the settings file;
// many have both. Rows with a key also have a getter, so what can be loaded can be written back. A
// setter returns false to refuse a value. Designated initializers must follow the order in which
// OptionRow declares its fields, so a new entry goes in that order too. Each group's leading row
// stands before its other members, and the note "unless named below" on audio.device reads right
// only while that holds.
constexpr Row kRows[] = {
    {.key = "callsign",
     .set = [](Options* o, const std::string& v) {
       // An empty callsign is accepted but changes nothing, so the one already held, NOCALL by
       // default, stays. A long one is cut without an error.
       if (!v.empty()) o->callsign = v.substr(0, kMaxCallsignLength);
       return true;
     },
     .get = Give<&Options::callsign>},
    {.key = "location",
     .set = [](Options* o, const std::string& v) {
       // The field holds the beacon text and not the bare location, so the getter has to strip the
       // lead again. What is written back can be shorter than what was given: "Rotterdam-Zuid"
       // returns as "Rotterdam". An empty value clears the text.
       o->qth = QthForLocation(v);
       return true;
     },
     .get = [](const Options& o) -> std::optional<std::string> { return LocationInQth(o.qth); },
     .note = "for the beacon text"},
    {.flag = "--modem",
     .value = "KIND",
     .key = "modem",
     .needs = kNeedsModemKind,
     .set = [](Options* o, const std::string& v) {
       // The check comes before the assignment, so a refused kind leaves the former modem in
       // place. ParseCommandLine uses the same function, which keeps the file and the command line
       // to one set of kinds.
       if (!ValidModemKind(v)) return false;
       o->modem = v;
       return true;
     },
     .help = "sim (default) | sound | loop | wav:FILE | serial",
     .get = Give<&Options::modem>,
     .note = "sim | sound | loop | wav:FILE | serial"},
    // Named by PORT on the command line, which makes it the lead of the modem's line.
    {.key = "port",
     .group = OptionGroup::kModemLine,
     .leads = true,
     .needs = kNeedsSerialPort,
     .set = [](Options* o, const std::string& v) { return ParseSerialPort(v, &o->port); },
     .kind = SettingKind::kInteger,
     .get = [](const Options& o) -> std::optional<std::string> { return std::to_string(o.port); },
     .note = "a modem box's serial port 1..4 (/dev/ttyS0..3)"},
    {.flag = "--serial-device",
     .value = "PATH",
     .key = "serial_device",
     .group = OptionGroup::kModemLine,
     .set = Take<&Options::serial_device>,
     .help = "the modem's serial device, in place of PORT",
     .get = Give<&Options::serial_device>,
     .note = "in place of port when set"},
    {.flag = "--audio-device",
     .value = "NAME",
     .key = "audio.device",
     .group = OptionGroup::kAudio,
     .leads = true,
     .set = Take<&Options::audio_device>,
     .help = "soundcard for --modem sound; with sim, loop or wav: plays\n"
             "the received audio there (default: the usual card; none:\n"
             "no sound). A windowed sim band is heard unless none.",
     .get = Give<&Options::audio_device>,
     .note = "both ways, unless named below"},
    {.flag = "--audio-in",
     .value = "NAME",
     .key = "audio.in",
     .group = OptionGroup::kAudio,
     .set = Take<&Options::audio_in>,
     .help = "capture device alone (the radio's audio out), in place\n"
             "of --audio-device",
     .get = Give<&Options::audio_in>},
    {.flag = "--audio-out",
     .value = "NAME",
     .key = "audio.out",
     .group = OptionGroup::kAudio,
     .set = Take<&Options::audio_out>,
     .help = "playback device alone (the radio's audio in)",
     .get = Give<&Options::audio_out>},
    {.flag = "--list-audio",
     .set = Switch<&Options::list_audio>,
     .help = "list the soundcards (by the names these take) and exit"},
    {.flag = "--save-settings",
     .set = Switch<&Options::save_settings>,
     .help = "write these settings (file and command line) to\n"
             "~/.config/kavel/kavel.conf and exit"},
    {.flag = "--ptt",
     .value = "DEVICE:rts|dtr",
     .key = "ptt",
     .needs = kNeedsPtt,
     .set = [](Options* o, const std::string& v) {
       // The text is stored as given and not in parsed form, so the getter can return it
       // unchanged. A refused value leaves the former line in place.
       if (!ValidPttOption(v)) return false;
       o->ptt = v;
       return true;
     },
     .help = "key a transmitter through a serial control line",
     .get = Give<&Options::ptt>,
     .note = "DEVICE:rts or DEVICE:dtr; empty: none"},
    {.key = "rx_frequency",
     .needs = kNeedsRxFrequency,
     .set = [](Options* o, const std::string& v) {
       // Parsed into a local first because the field is an optional: a refused value must not turn
       // "none" into a frequency, or replace one already held. The other numeric setters can pass
       // the address of their field directly, since those fields always hold a number.
       double hz = 0;
       if (!ParseRxFrequency(v, &hz)) return false;
       o->rx_frequency = hz;
       return true;
     },
     .kind = SettingKind::kNumber,
     .get = SavedRxFrequency,
     .note = "Hz, the last one"},
    // Checked with its port and speed, once all are known (RigChoiceFor).
    {.flag = "--rig",
     .value = "MODEL|rigctld[:HOST:PORT]",
     .key = "rig.model",
     .group = OptionGroup::kRig,
     .leads = true,
     .set = Take<&Options::rig>,
     .help = "a rig through hamlib (its model number, rigctl -l), keyed\n"
             "by CAT unless --ptt names a line; dial read each second;\n"
             "or a rig behind rigctld (default localhost:4532)",
     .kind = SettingKind::kTextOrInteger,
     .get = Give<&Options::rig>},
    {.flag = "--rig-port",
     .value = "DEVICE",
     .key = "rig.port",
     .group = OptionGroup::kRig,
     .set = Take<&Options::rig_port>,
     .help = "the rig's serial port",
     .get = Give<&Options::rig_port>},
    {.flag = "--rig-speed",
     .value = "N",
     .key = "rig.speed",
     .group = OptionGroup::kRig,
     .needs = kNeedsRigSpeed,
     .set = [](Options* o, const std::string& v) { return ParseRigSpeed(v, &o->rig_speed); },
     .help = "the rig's speed in bit/s (default: the model's own)",
     .kind = SettingKind::kInteger,
     .get = [](const Options& o) -> std::optional<std::string> {
       // Gives "0" when no speed was chosen and not nullopt, so the model's own speed has a
       // written form in the settings.
       return std::to_string(o.rig_speed);
     },
     .note = "bit/s; 0: the model's own"},
    {.flag = "--tx-wav",
     .value = "FILE",
     .set = Take<&Options::tx_wav>,
     .help = "write what the modem transmits to a WAV file"},
    {.flag = "--speed",
     .value = "N",
     .needs = kNeedsSpeed,
     .set = [](Options* o, const std::string& v) { return ParseSpeed(v, &o->speed); },
     .help = "play a WAV recording N times faster than real time"},
    {.flag = "--tx-timeout",
     .value = "MIN",
     .key = "tx_timeout",
     .needs = kNeedsTxTimeout,
     .set = [](Options* o, const std::string& v) { return ParseTxTimeout(v, &o->tx_timeout_minutes); },
     .help = "end an over keyed this long (default 10 minutes; 0: never)",
     .kind = SettingKind::kInteger,
     .get = [](const Options& o) -> std::optional<std::string> {
       // The limit always has a text, "10" for the default. A 0 is kept as "0" because it is a
       // choice of its own, no limit, and must not be taken for an unset value.
       return std::to_string(o.tx_timeout_minutes);
     },
     .note = "minutes an over may stay keyed; 0: no limit"},
    {.flag = "--tx-level",
     .value = "DB",
     .key = "tx_level",
     .needs = kNeedsTxLevel,
     .set = [](Options* o, const std::string& v) { return ParseTxLevel(v, &o->tx_level_db); },
     .help = "peak of the transmit audio against full scale, 0 to -40 dB\n"
             "(default -6)",
     .kind = SettingKind::kNumber,
     .get = [](const Options& o) -> std::optional<std::string> { return TxLevelText(o.tx_level_db); },
     .note = "dB, 0 to -40: the transmit audio's peak against full scale"},
    {.flag = "--headless", .set = Switch<&Options::headless>, .help = "run without a window"},
    {.flag = "--no-band-view",
     .set = Switch<&Options::no_band_view>,
     .help = "the 640 x 480 screen alone, without the band view"},
    {.flag = "--screenshot",
     .value = "FILE",
     .set = Take<&Options::screenshot>,
     .help = "write the screen to a PNG file when the program ends"},
    {.flag = "--keys",
     .value = "FILE",
     .set = Take<&Options::keys>,
     .help = "take keys from a script ({F1}, {Alt-F1}, {wait 1.5}, ...)"},
    {.flag = "--help", .set = Switch<&Options::help>},
    {.flag = "--version", .set = Switch<&Options::version>},
    // For a shell's completion script: the flags, one a line (CompletionLines).
    {.flag = "--complete-options", .set = Switch<&Options::complete_options>, .hidden = true},
};

// The names are the parts before the dot in the row keys, as in "audio.in" and "rig.speed", so
// renaming a prefix there means renaming it here. Keys without a dot, such as "callsign", belong
// to no entry.
constexpr SettingsTable kTables[] = {
    {"audio", "names as kavel --list-audio prints them; empty: the default"},
    {"rig", "hamlib: a model number (rigctl -l), or \"rigctld[:HOST:PORT]\""},
};

}  // namespace

// The span points at the constant array and copies nothing, so it stays valid for the whole run
// and gives the rows in the order written above.
std::span<const OptionRow<Options>> KavelOptionTable() { return kRows; }

// Also a view of a constant array, which callers may keep but not change.
std::span<const SettingsTable> KavelSettingsTables() { return kTables; }

}  // namespace kavel
