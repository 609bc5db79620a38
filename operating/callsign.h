// What a word of received text looks like: an amateur callsign (a prefix with a
// digit, a suffix of letters, optionally a country prefix before a / and a portable
// or mobile mark after one: PA3XYZ, DL1ABC/P, VK2/G3ABC, 3DA0XX, E71A), or a
// Maidenhead locator (JO22, JO22ab). A click on the received text fills the QSO's
// fields by these.
#pragma once

#include <string>
#include <string_view>

namespace kavel::operating {

// Whether word (any case) is shaped as a callsign.
bool LooksLikeCallsign(std::string_view word);
// Whether word (any case) is a 4- or 6-character Maidenhead locator.
bool LooksLikeLocator(std::string_view word);
// word in capitals (ASCII letters only).
std::string UpperCase(std::string_view word);

}  // namespace kavel::operating
