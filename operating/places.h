// Where the operating position keeps its files: the macros beside the settings
// ($XDG_CONFIG_HOME/kavel/macros.txt), the logbook and the transcripts in the data
// directory ($XDG_DATA_HOME/kavel, else ~/.local/share/kavel). Empty when neither the
// XDG variable (an absolute path) nor HOME is set.
#pragma once

#include <string>

namespace kavel::operating {

struct Places {
  std::string macros;       // the macro file
  std::string logbook;      // the ADIF logbook
  std::string transcripts;  // the directory of the daily transcripts
};

// The places from the environment.
Places PlacesFromEnvironment();

}  // namespace kavel::operating
