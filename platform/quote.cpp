// Safe quoting for messages.
#include "platform/quote.h"

namespace kavel {

namespace {

// Input is cut to kQuoteLimit bytes first, then passed bare when it is nonempty and made of plain
// bytes alone, or else escaped inside double quotes.
bool IsPlain(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("/._-+:,@%=~#{}").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string QuoteForMessage(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string_view shown = text.substr(0, kQuoteLimit);
  const std::string_view cut = shown.size() < text.size() ? "..." : "";
  // Empty input is not plain, so it appears as "" instead of vanishing from the message.
  if (IsPlain(shown)) return std::string(shown) + std::string(cut);
  std::string out;
  out.reserve(shown.size() + 2);
  out.push_back('"');
  for (const char c : shown) {
    // Unsigned, so that bytes from 0x80 up index kHex correctly: 0x9b gives \x9b from entries 9
    // and 11.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7f) {
          out.push_back(c);
        } else {
          out += "\\x";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xf]);
        }
    }
  }
  out.push_back('"');
  // Put after the closing quote, so the dots do not read as input.
  out += cut;
  return out;
}

}  // namespace kavel
