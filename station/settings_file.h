// The station's settings file, so a start needs no long command line:
// $XDG_CONFIG_HOME/kavel/kavel.conf (else ~/.config/kavel/kavel.conf), in TOML. It
// holds the callsign, location, modem port or device, modem kind, soundcards, rig,
// push-to-talk line and the last receive frequency. It is loaded into the options
// before the command line is read, so what the command line names wins. A file
// that cannot be read in part costs one line naming the file, line and key; every
// other setting still counts.
#pragma once

#include <string>

#include "station/command_line.h"

namespace kavel {

// Where the settings live; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string SettingsPath();

// Loads what the file at path sets into *options; a missing file sets nothing and
// is no error. False with one line in *error (the file, the line and key of the
// first fault, and how many more) when a key is malformed, unknown or out of range;
// that key keeps its default, every good key is still taken.
bool LoadSettings(const std::string& path, Options* options, std::string* error);

// Writes the settings part of options as the whole file (its directory made when
// missing, the old file replaced at once, never half-written). False with a reason.
bool SaveSettings(const std::string& path, const Options& options, std::string* error);

// Puts the receive frequency (Hz) in the file, leaving every other line, comment
// included, as it was; a missing file is made with that line alone. False with a
// reason.
bool SaveRxFrequency(const std::string& path, double hz, std::string* error);

}  // namespace kavel
