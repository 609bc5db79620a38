// Outside input (file names, key names, values from the command line or a file) as it
// may appear inside a message: on one line, with nothing that a terminal would take
// as a control byte or an escape sequence, and of bounded length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavel {

// How many bytes of input QuoteForMessage shows.
inline constexpr size_t kQuoteLimit = 200;

// text as it stands when it is made only of letters, digits and / . _ - + : , @ % = ~ # { }
// (a plain file or device name, a key name); otherwise in double quotes, where printable
// ASCII stands as it is except " and \ which get a backslash, \n, \r, \t as such and
// every other byte as \xHH. More than kQuoteLimit bytes of input are cut, and "..."
// says so.
std::string QuoteForMessage(std::string_view text);

}  // namespace kavel
