// The terminal's one table of options: every command-line option and every setting of
// the settings file, each a row (station/option_table). The command line, the usage
// text, the settings file's reading and its writing are all made from these rows.
#pragma once

#include <span>

#include "station/command_line.h"
#include "station/option_table.h"

namespace kavel {

// The rows, in the usage's order; the settings are written in this order too.
std::span<const OptionRow<Options>> KavelOptionTable();

// A table of the settings file ("[audio]") and the comment written beside it.
struct SettingsTable {
  const char* name;
  const char* note;
};
std::span<const SettingsTable> KavelSettingsTables();

// The usage's left column, as wide as its widest option.
inline constexpr size_t kKavelUsageWidth = 20;

}  // namespace kavel
