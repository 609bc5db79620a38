// The command line: up to three positional arguments (serial port, callsign,
// location; further ones ignored, an empty one counts as absent) and the options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rig/rig_choice.h"
#include "transmitter/settings.h"

namespace kavel {

struct Options {
  int port = 1;  // serial port 1..4
  std::string callsign = "NOCALL";
  std::string qth;  // ", QTH " + location, cut to 15, or empty
  bool help = false;
  bool version = false;
  bool headless = false;
  bool list_audio = false;
  bool no_band_view = false;  // the screen alone, as the terminal always had it
  std::string serial_device;           // used in place of the port number when set
  std::string screenshot;              // PNG written when the program ends
  std::string keys;                    // scripted keyboard
  std::string modem = "sim";           // sim | sound | loop | wav:FILE | serial
  std::string audio_device;            // capture and playback, unless one is named on its own
  std::string audio_in;                // capture only (--audio-in)
  std::string audio_out;               // playback only (--audio-out)
  std::string ptt;                     // DEVICE:rts or DEVICE:dtr
  std::string tx_wav;                  // what the modem transmits, as a WAV file
  double speed = 1.0;                  // how much faster than real time a WAV is played
  int tx_timeout_minutes = 10;         // the longest over before it is ended; 0: none
  double tx_level_db = -6.0;           // the software modem's transmit peak, dB full scale
  std::string rig;                     // a hamlib model number, or rigctld[:HOST:PORT]
  std::string rig_port;                // the rig's serial device
  int rig_speed = 0;                   // the rig's serial speed in bit/s, 0: the model's own
  std::optional<double> rx_frequency;  // Hz to start on (from the settings); none: 1000
  bool save_settings = false;          // write these options as the settings file
  bool complete_options = false;       // list the flags for a completion script

  bool operator==(const Options&) const = default;
};

// The rig the options name; false with a one-line reason for a bad combination.
bool RigChoiceFor(const Options& options, RigChoice* choice, std::string* error);

// Fills *options from the command line through the rows of station/kavel_options, on
// top of what *options already holds (the settings file): what the command line names
// wins, and naming one of a group (PORT or --serial-device; --audio-device; --rig)
// drops the loaded members of the group it does not name, so a loaded --audio-in does
// not outlast a typed --audio-device. False with a one-line reason in *error for a bad
// command line.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error);

// The beacon's location text for a LOCATION as typed: ", QTH " and its start, cut to
// kMaxQthLength; and back (empty for none).
std::string QthForLocation(const std::string& location);
std::string LocationInQth(const std::string& qth);

// The usage text for --help.
std::string UsageText();

// The soundcard names as --list-audio prints them: --audio-in / --audio-out, each
// falling back to --audio-device; empty for the default card.
std::string CaptureDeviceFor(const Options& options);
std::string PlaybackDeviceFor(const Options& options);

// The device the serial modem is on: --serial-device, else /dev/ttyS0..3 by port.
std::string SerialDeviceFor(const Options& options);

}  // namespace kavel
