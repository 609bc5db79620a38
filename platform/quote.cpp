// Safe quoting for messages.
#include "platform/quote.h"

namespace kavel {

std::string QuoteForMessage(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string_view shown = text.substr(0, kQuoteLimit);
  std::string out;
  out.reserve(shown.size() + 2);
  out.push_back('"');
  for (const char c : shown) {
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
  if (shown.size() < text.size()) out += "...";
  return out;
}

}  // namespace kavel
