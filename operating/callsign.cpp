// Callsign and locator shapes.
// A callsign's base is one or two letters, a digit and a letter or two, or a letter
// and a digit (the ITU prefixes), then one digit and one to four letters; words of
// ordinary text ("599", "73", "CQ", "IC7300", "MP3") have no such shape. The marks
// around it are at most four letters or digits each.
#include "operating/callsign.h"

#include <regex>

namespace kavel::operating {

namespace {

const std::regex& CallsignPattern() {
  static const std::regex pattern(
      "(?:[A-Z0-9]{1,4}/)?(?:[A-Z]{1,2}|[0-9][A-Z]{1,2}|[A-Z][0-9])[0-9][A-Z]{1,4}"
      "(?:/[A-Z0-9]{1,4})?",
      std::regex::ECMAScript | std::regex::optimize);
  return pattern;
}

const std::regex& LocatorPattern() {
  static const std::regex pattern("[A-R]{2}[0-9]{2}(?:[A-X]{2})?",
                                  std::regex::ECMAScript | std::regex::optimize);
  return pattern;
}

}  // namespace

std::string UpperCase(std::string_view word) {
  std::string upper(word);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool LooksLikeCallsign(std::string_view word) {
  // Longer than any callsign with both marks: no regex run on a line of noise.
  if (word.empty() || word.size() > 20) return false;
  return std::regex_match(UpperCase(word), CallsignPattern());
}

bool LooksLikeLocator(std::string_view word) {
  if (word.size() != 4 && word.size() != 6) return false;
  return std::regex_match(UpperCase(word), LocatorPattern());
}

}  // namespace kavel::operating
