// The --ptt option's syntax, DEVICE:rts or DEVICE:dtr, in one place: the modem reads
// it to open the line, and the terminal's command line and settings file check it
// before any modem starts. Inline so that checking needs nothing of the modem library.
#pragma once

#include <string>

#include "platform/quote.h"

namespace kavel {

// What a --ptt value must be, as its refusal says it.
inline constexpr char kPttNeeds[] = "needs DEVICE:rts or DEVICE:dtr";

// Splits "DEVICE:rts" / "DEVICE:dtr"; false with a reason for anything else.
inline bool ParsePttOption(const std::string& option, std::string* device, bool* use_rts,
                           std::string* error) {
  const size_t colon = option.rfind(':');
  const std::string line = colon == std::string::npos ? "" : option.substr(colon + 1);
  if (colon == std::string::npos || colon == 0 || (line != "rts" && line != "dtr")) {
    *error = std::string("--ptt ") + kPttNeeds + ", not " + QuoteForMessage(option);
    return false;
  }
  *device = option.substr(0, colon);
  *use_rts = line == "rts";
  return true;
}

}  // namespace kavel
