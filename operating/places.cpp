// Places from the environment, by the XDG base directory rules: a relative base
// directory does not count.
#include "operating/places.h"

#include <cstdlib>

#include "station/settings_file.h"

namespace kavel::operating {

namespace {

std::string DataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/kavel";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/kavel";
  return "";
}

}  // namespace

Places PlacesFromEnvironment() {
  Places places;
  const std::string settings = SettingsPath();
  if (const size_t slash = settings.rfind('/'); slash != std::string::npos) {
    places.macros = settings.substr(0, slash) + "/macros.txt";
  }
  if (const std::string data = DataDirectory(); !data.empty()) {
    places.logbook = data + "/kavel.adi";
    places.transcripts = data + "/transcripts";
  }
  return places;
}

}  // namespace kavel::operating
