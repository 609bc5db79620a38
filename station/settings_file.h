// The station's settings file, so a start needs no long command line:
// $XDG_CONFIG_HOME/kavel/kavel.conf (else ~/.config/kavel/kavel.conf), in TOML. It
// holds the callsign, location, modem port or device, modem kind, soundcards, rig,
// push-to-talk line and the last receive frequency. It is loaded into the options
// before the command line is read, so what the command line names wins. A file
// that cannot be read in part costs one line naming the file, line and key; every
// other setting still counts. All of it goes through the FileSystem seam.
#pragma once

#include <string>

#include "platform/platform.h"
#include "station/command_line.h"

namespace kavel {

// Where the settings live; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string SettingsPath();

// Removes the temporary files (NAME.new<PID>, beside the file its links lead to)
// that a write of the settings left when it was killed: regular files of this
// user only, and none whose writer still runs. Done at start, before loading.
void RemoveLeftoverWrites(FileSystem& files, const Processes& processes,
                          const std::string& path);

// Loads what the file at path sets into *options; a missing file sets nothing and
// is no error. False with one line in *error (the file, the line and key of the
// first fault, and how many more) when a key is malformed, unknown or out of range;
// that key keeps its default, every good key is still taken. A file over 64 KiB,
// or nested deeper than 32 levels, is not read at all (the parser would recurse
// that deep): one line says so.
bool LoadSettings(FileSystem& files, const std::string& path, Options* options,
                  std::string* error);

// Writes the settings part of options as the whole file (its directory made when
// missing, the old file replaced at once, never half-written; see
// FileSystem::ReplaceFile). False with a reason.
bool SaveSettings(FileSystem& files, const std::string& path, const Options& options,
                  std::string* error);

// Puts the receive frequency (Hz, as FrequencyText writes it) in the file: the one
// top-level rx_frequency value is rewritten where it stands, or a line for it goes
// before the first table; every other byte stays as written. A missing file is
// made with that line alone. Where the file does not parse, or the edit would
// change anything else, nothing is written and *error says why. False with a
// reason.
bool SaveRxFrequency(FileSystem& files, const std::string& path, double hz,
                     std::string* error);

}  // namespace kavel
